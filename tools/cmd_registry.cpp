/*
 * Registers and unregisters module files in a registry folder, and lists what that folder holds.
 * Registration calls the module's own register or unregister entry point with the folder path.
 * Before the call, the folder's record files are snapshotted so that a failing call can be rolled
 * back. modules reads each .ini record, escapes its control characters, and groups the classes by
 * the module file they name.
 */
#include "tools/cmd_registry.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "host/module_api.h"
#include "runtime/module_library.h"
#include "support/atomic_file.h"
#include "tools/colour.h"
#include "tools/host_session.h"
#include "tools/key_value_text.h"

namespace ddc::tool {

namespace fs = std::filesystem;

// The folder is chosen in order: the option, then DDTOOL_REGISTRY, then
// XDG_DATA_HOME/ddtool/registry, then HOME/.local/share/ddtool/registry. An environment variable
// set to an empty string counts as unset.
std::string registry_dir(const std::optional<std::string>& option) {
    if (option) return *option;
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "";
    };
    if (std::string d = env("DDTOOL_REGISTRY"); !d.empty()) return d;
    if (std::string x = env("XDG_DATA_HOME"); !x.empty()) return x + "/ddtool/registry";
    if (std::string h = env("HOME"); !h.empty()) return h + "/.local/share/ddtool/registry";
    throw UsageError("no registry folder: give --registry DIR or set DDTOOL_REGISTRY");
}

namespace {

// A registry record is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// The regular files of the registry folder and their contents, to put back what a failed
// registration changed.
std::map<fs::path, std::string> snapshot(const std::string& dir) {
    std::map<fs::path, std::string> files;
    std::error_code ec;
    // A missing or unreadable folder gives an empty snapshot. Unreadable or oversized files are
    // also left out, so a roll back neither restores nor removes them.
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code fec;
        if (!e.is_regular_file(fec)) continue;
        try {
            files[e.path()] = support::read_regular_file(e.path(), kMaxRecordBytes);
        } catch (const support::FileError&) {
            // too large or gone: not a record of ours, and nothing we would touch
        }
    }
    return files;
}

// Puts the folder back as `before` had it: records added since are removed, changed ones restored.
std::string roll_back(const std::string& dir, const std::map<fs::path, std::string>& before) {
    std::string trouble;
    std::map<fs::path, std::string> now = snapshot(dir);
    for (const auto& [path, text] : now) {
        if (before.count(path) != 0) continue;
        std::error_code ec;
        if (!fs::remove(path, ec) || ec) trouble += " " + path.filename().string();
    }
    for (const auto& [path, text] : before) {
        auto it = now.find(path);
        // Unchanged files are not rewritten.
        if (it != now.end() && it->second == text) continue;
        try {
            support::write_file_atomically(path, text);
        } catch (const support::FileError&) {
            trouble += " " + path.filename().string();
        }
    }
    return trouble;
}

// Formats the status as eight hex digits: 1 gives "0x00000001" and -1 gives "0xFFFFFFFF".
std::string status_text(std::int32_t rc) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(rc));
    return buf;
}

int self_registration(const char* cmd, bool add, const GlobalOptions& g, const std::optional<std::string>& operand,
                      const std::optional<std::string>& registry) {
    // The PATH operand takes precedence over --module.
    std::string path = operand.value_or(g.module_path);
    if (path.empty()) throw UsageError(std::string(cmd) + ": which module file?");
    std::string dir = registry_dir(registry);
    // The module is loaded by absolute path.
    runtime::ModuleLibrary lib(fs::absolute(path).string());
    // register_server or unregister_server returns nullptr when the module lacks that entry point.
    auto fn = add ? lib.register_server() : lib.unregister_server();
    if (fn == nullptr)
        throw ToolError(path + " does not " + (add ? "register" : "unregister") + " itself (no " +
                        (add ? "DllRegisterServer" : "DllUnregisterServer") + ")");
    // The snapshot is taken before the module runs, so anything it writes can be undone.
    const std::map<fs::path, std::string> before = snapshot(dir);
    if (std::int32_t rc = fn(dir.c_str()); rc != host::kOk) {
        // All or nothing: a module half registered is found by hosts and fails there.
        const std::string trouble = roll_back(dir, before);
        throw ToolError(std::string(cmd) + ": the module could not " +
                        (add ? "write its registration into " : "remove its registration from ") + dir + " (status " +
                        status_text(rc) + "); " +
                        (trouble.empty() ? "the folder is as it was" : "could not put back:" + trouble));
    }
    return 0;
}

// Record text shown on a terminal: no control characters (a record is outside input).
std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}


int run_modules(const GlobalOptions& g, const std::optional<std::string>& registry) {
    std::string dir = registry_dir(registry);
    // Each module registers one file per class; list each module once, by its file.
    std::map<std::string, Json> modules;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        std::vector<fs::path> files;
        // Only files ending in .ini count as records. They are sorted so that, within each module,
        // classes are listed in file-name order.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".ini") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::string text;
            try {
                // never waits on a FIFO nor reads a device: only regular files of a record's size
                text = support::read_regular_file(f, kMaxRecordBytes);
            } catch (const support::FileError& e) {
                // An unreadable record is reported on standard error and skipped. The listing
                // continues.
                std::cerr << paint("ddtool: modules: skipped " + shown(f.filename().string()) + ": " + shown(e.what()),
                                   Tone::Refused, 2)
                          << '\n';
                continue;
            }
            std::map<std::string, std::string> kv;
            // Values are escaped as they are parsed. The module path used as the grouping key is
            // therefore the escaped text.
            for (auto& [key, value] : parse_key_values(text)) kv[key] = shown(value);
            const std::string module = kv["Module"];
            // A record without a Module key is ignored.
            if (module.empty()) continue;
            Json& m = modules[module];
            // The first record of a module sets its manufacturer, device, version and "present".
            // Later records of the same module only add classes.
            if (m.is_null())
                m = {{"module", module}, {"manufacturer", kv["Manufacturer"]}, {"device", kv["Device"]},
                     {"version", kv["Version"]}, {"present", fs::exists(module, ec)}, {"classes", Json::array()}};
            m["classes"].push_back({{"clsid", kv["CLSID"]}, {"progid", kv["ProgID"]}});
        }
    }
    if (g.json) {
        Json out = Json::array();
        for (auto& [k, m] : modules) out.push_back(m);
        std::cout << out.dump(2) << '\n';
        return 0;
    }
    // The map orders modules by path. A module whose file does not exist is marked "(file
    // missing)".
    for (auto& [k, m] : modules) {
        std::cout << m["manufacturer"].get<std::string>() << " | " << m["device"].get<std::string>() << " | "
                  << m["version"].get<std::string>() << " | " << k << (m["present"].get<bool>() ? "" : " (file missing)")
                  << '\n';
    }
    return 0;
}

}  // namespace

Runner define_register(CLI::App& app, const GlobalOptions& g) {
    auto path = std::make_shared<std::optional<std::string>>();
    auto registry = std::make_shared<std::optional<std::string>>();
    app.add_option("PATH", *path, "the module file (default: --module)");
    app.add_option("--registry", *registry, "the registry folder")->type_name("DIR");
    return [&g, path, registry] { return self_registration("register", true, g, *path, *registry); };
}

Runner define_unregister(CLI::App& app, const GlobalOptions& g) {
    auto path = std::make_shared<std::optional<std::string>>();
    auto registry = std::make_shared<std::optional<std::string>>();
    app.add_option("PATH", *path, "the module file (default: --module)");
    app.add_option("--registry", *registry, "the registry folder")->type_name("DIR");
    return [&g, path, registry] { return self_registration("unregister", false, g, *path, *registry); };
}

Runner define_modules(CLI::App& app, const GlobalOptions& g) {
    auto registry = std::make_shared<std::optional<std::string>>();
    app.add_option("--registry", *registry, "the registry folder")->type_name("DIR");
    return [&g, registry] { return run_modules(g, *registry); };
}

}  // namespace ddc::tool
