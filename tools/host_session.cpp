/*
 * Holds the process-wide state of the shell's lent device and of hosts kept until exit, opens the
 * reference host accordingly, asks the module why its access-code settings are unusable, and turns
 * host variants and item references into JSON. open_host returns the kept device's host when the
 * shell lends one; otherwise it loads the module, warns about the settings and runs init. The two
 * file-scope variables are plain globals, set through the setters.
 */
#include "tools/host_session.h"

#include <iostream>

#include "host/module_records.h"
#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/module_library.h"
#include "tools/device.h"
#include "probe/probe_profile.h"

namespace ddc::tool {

namespace {
KeptDevice* kept_in_use = nullptr;
bool keep_until_exit = false;
}  // namespace

void keep_hosts_until_exit(bool on) { keep_until_exit = on; }

KeptDevice* kept_device_in_use() { return kept_in_use; }

void set_kept_device_in_use(KeptDevice* kept) { kept_in_use = kept; }

std::shared_ptr<runtime::ReferenceHost> open_host(const GlobalOptions& g) {
    // The kept host is owned by the shell; the command only borrows it.
    if (KeptDevice* kept = kept_device_in_use()) return {std::shared_ptr<void>(), &kept->host()};
    if (g.module_path.empty()) throw UsageError("no module given (--module PATH)");
    auto host = runtime::ReferenceHost::load(g.module_path, probe::probe_profile());
    // The warning comes before init, so it is printed even when init later throws.
    warn_settings_problem(*host);
    host->init();
    std::shared_ptr<runtime::ReferenceHost> shared = std::move(host);
    if (keep_until_exit) {
        // Never destroyed: the process's end reclaims it. A few at most, whatever the command does.
        static auto* const kept = new std::vector<std::shared_ptr<runtime::ReferenceHost>>;
        // Beyond four kept hosts, a host is released as usual when its last pointer goes.
        if (kept->size() < 4) kept->push_back(shared);
    }
    return shared;
}

std::optional<std::string> settings_problem(const runtime::ReferenceHost& host) {
    const runtime::ModuleLibrary* lib = host.library();
    if (lib == nullptr) return std::nullopt;
    // The entry is looked up by name; a null result means the module has none.
    auto fn = reinterpret_cast<::DdcSettingsProblemFn>(lib->symbol(::kDdcSettingsProblemSymbol));
    if (fn == nullptr) return std::nullopt;  // an older module: nothing to ask
    char message[1024] = {};
    // A zero return means the settings are usable; a nonzero one with an empty message gives "(no
    // reason given)".
    if (fn(message, sizeof message) == 0) return std::nullopt;
    return message[0] != '\0' ? std::string(message) : std::string("(no reason given)");
}

void warn_settings_problem(const runtime::ReferenceHost& host) {
    if (std::optional<std::string> problem = settings_problem(host))
        std::cerr << "ddtool: warning: the module's access-code settings are unusable, so no access level can be "
                     "opened: "
                  << *problem << '\n';
}

Json variant_json(const host::Variant& v) {
    using host::VarEnum;
    Json j;
    j["vt"] = runtime::variant_type_name(v);
    switch (v.vt()) {
        case VarEnum::Empty: break;
        case VarEnum::UI1:
        // Integer variants are read through as_double and narrowed: UI1 and I2 to int, I4 to a
        // 64-bit integer.
        case VarEnum::I2: j["v"] = static_cast<int>(v.as_double()); break;
        case VarEnum::I4: j["v"] = static_cast<std::int64_t>(v.as_double()); break;
        case VarEnum::R4:
        case VarEnum::R8: j["v"] = v.as_double(); break;
        case VarEnum::Bstr: j["v"] = host::u8(v.as_string()); break;
        case VarEnum::Bool: j["v"] = v.as_double() != 0; break;
    }
    return j;
}

Json ref_json(const host::ItemRef* ref) {
    if (ref == nullptr) return nullptr;
    return Json{{"name", host::u8(ref->Name())}, {"kind", ref->Kind()}};
}

Json text_or_null(bool has, const host::Str& s) { return has ? Json(host::u8(s)) : Json(nullptr); }

}  // namespace ddc::tool
