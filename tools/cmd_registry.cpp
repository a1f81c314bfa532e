#include "tools/cmd_registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "host/module_api.h"
#include "runtime/module_library.h"
#include "tools/host_session.h"

namespace ddc::tool {

namespace fs = std::filesystem;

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

struct Parsed {
    std::optional<std::string> registry;
    std::vector<std::string> operands;
    bool json = false;
};

Parsed parse(const char* cmd, const GlobalOptions& g, std::vector<std::string>& args) {
    Parsed p;
    p.json = g.json;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") p.json = true;
        else if (auto r = take_value(args, i, "--registry")) p.registry = *r;
        else if (args[i].size() > 1 && args[i][0] == '-') throw UsageError(std::string(cmd) + ": unknown option '" + args[i] + "'");
        else p.operands.push_back(args[i]);
    }
    return p;
}

std::string status_text(std::int32_t rc) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(rc));
    return buf;
}

int self_registration(const char* cmd, bool add, const GlobalOptions& g, std::vector<std::string>& args) {
    Parsed p = parse(cmd, g, args);
    if (p.operands.size() > 1) throw UsageError(std::string(cmd) + ": one module at a time");
    std::string path = p.operands.empty() ? g.module_path : p.operands[0];
    if (path.empty()) throw UsageError(std::string(cmd) + ": which module file?");
    std::string dir = registry_dir(p.registry);
    runtime::ModuleLibrary lib(fs::absolute(path).string());
    auto fn = add ? lib.register_server() : lib.unregister_server();
    if (fn == nullptr)
        throw ToolError(path + " does not " + (add ? "register" : "unregister") + " itself (no " +
                        (add ? "DllRegisterServer" : "DllUnregisterServer") + ")");
    if (std::int32_t rc = fn(dir.c_str()); rc != host::kOk)
        throw ToolError(std::string(cmd) + ": the module could not " + (add ? "write its registration into " : "remove its registration from ") +
                        dir + " (status " + status_text(rc) + ")");
    return 0;
}

}  // namespace

int cmd_register(const GlobalOptions& g, std::vector<std::string>& args) { return self_registration("register", true, g, args); }
int cmd_unregister(const GlobalOptions& g, std::vector<std::string>& args) {
    return self_registration("unregister", false, g, args);
}

int cmd_modules(const GlobalOptions& g, std::vector<std::string>& args) {
    Parsed p = parse("modules", g, args);
    if (!p.operands.empty()) throw UsageError("modules: unknown argument '" + p.operands[0] + "'");
    std::string dir = registry_dir(p.registry);
    // Each module registers one file per class; list each module once, by its file.
    std::map<std::string, Json> modules;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".ini") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::ifstream in(f);
            std::map<std::string, std::string> kv;
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '#') continue;
                auto eq = line.find('=');
                if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
            }
            const std::string module = kv["Module"];
            if (module.empty()) continue;
            Json& m = modules[module];
            if (m.is_null())
                m = {{"module", module}, {"manufacturer", kv["Manufacturer"]}, {"device", kv["Device"]},
                     {"version", kv["Version"]}, {"present", fs::exists(module, ec)}, {"classes", Json::array()}};
            m["classes"].push_back({{"clsid", kv["CLSID"]}, {"progid", kv["ProgID"]}});
        }
    }
    if (p.json) {
        Json out = Json::array();
        for (auto& [k, m] : modules) out.push_back(m);
        std::cout << out.dump(2) << '\n';
        return 0;
    }
    for (auto& [k, m] : modules) {
        std::cout << m["manufacturer"].get<std::string>() << " | " << m["device"].get<std::string>() << " | "
                  << m["version"].get<std::string>() << " | " << k << (m["present"].get<bool>() ? "" : " (file missing)")
                  << '\n';
    }
    return 0;
}

}  // namespace ddc::tool
