#include "tools/host_session.h"

#include <charconv>
#include <cmath>
#include <iostream>

#include "host/module_records.h"
#include "host/text.h"
#include "runtime/module_library.h"
#include "tools/device.h"
#include "tools/probe_profile.h"

namespace ddc::tool {

namespace {
KeptDevice* kept_in_use = nullptr;
}  // namespace

KeptDevice* kept_device_in_use() { return kept_in_use; }

void set_kept_device_in_use(KeptDevice* kept) { kept_in_use = kept; }

std::shared_ptr<runtime::ReferenceHost> open_host(const GlobalOptions& g) {
    // The kept host is owned by the shell; the command only borrows it.
    if (KeptDevice* kept = kept_device_in_use()) return {std::shared_ptr<void>(), &kept->host()};
    if (g.module_path.empty()) throw UsageError("no module given (--module PATH)");
    auto host = runtime::ReferenceHost::load(g.module_path, probe_profile());
    warn_settings_problem(*host);
    host->init();
    return host;
}

void warn_settings_problem(const runtime::ReferenceHost& host) {
    const runtime::ModuleLibrary* lib = host.library();
    if (lib == nullptr) return;
    auto fn = reinterpret_cast<::DdcSettingsProblemFn>(lib->symbol(::kDdcSettingsProblemSymbol));
    if (fn == nullptr) return;  // an older module: nothing to ask
    char message[1024] = {};
    if (fn(message, sizeof message) != 0)
        std::cerr << "ddtool: warning: the module's access-code settings are unusable, so no access level can be "
                     "opened: "
                  << (message[0] != '\0' ? message : "(no reason given)") << '\n';
}

std::pair<std::string, host::Variant> parse_assignment(const std::string& text) {
    auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("malformed assignment '" + text + "': expected NAME=VALUE");
    std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    if (value.empty()) throw UsageError("malformed assignment '" + text + "': the value is empty");
    const char* b = value.data();
    const char* e = b + value.size();
    std::int64_t iv = 0;
    if (auto [p, ec] = std::from_chars(b, e, iv); ec == std::errc{} && p == e) {
        if (iv < INT32_MIN || iv > INT32_MAX) throw UsageError("value out of range in '" + text + "'");
        return {name, host::Variant::i4(static_cast<std::int32_t>(iv))};
    }
    double dv = 0;
    if (auto [p, ec] = std::from_chars(b, e, dv); ec == std::errc{} && p == e && std::isfinite(dv))
        return {name, host::Variant::r8(dv)};
    return {name, host::Variant::str(host::u16(value))};
}

void apply_sets(runtime::ReferenceHost& host, const std::vector<std::pair<std::string, host::Variant>>& sets) {
    for (const auto& [name, v] : sets) {
        if (!host.is_registered(name, host::ItemKind::Variable)) {
            std::string hint = suggest(name, host.registered(host::ItemKind::Variable));
            throw UsageError("unknown variable '" + name + "'" + (hint.empty() ? "" : "; did you mean '" + hint + "'?"));
        }
        host.set_value(name, v);
    }
}

Json variant_json(const host::Variant& v) {
    using host::VarEnum;
    Json j;
    switch (v.vt()) {
        case VarEnum::Empty: j["vt"] = "empty"; break;
        case VarEnum::UI1: j["vt"] = "ui1"; j["v"] = static_cast<int>(v.as_double()); break;
        case VarEnum::I2: j["vt"] = "i2"; j["v"] = static_cast<int>(v.as_double()); break;
        case VarEnum::I4: j["vt"] = "i4"; j["v"] = static_cast<std::int64_t>(v.as_double()); break;
        case VarEnum::R4: j["vt"] = "r4"; j["v"] = v.as_double(); break;
        case VarEnum::R8: j["vt"] = "r8"; j["v"] = v.as_double(); break;
        case VarEnum::Bstr: j["vt"] = "bstr"; j["v"] = host::u8(v.as_string()); break;
        case VarEnum::Bool: j["vt"] = "bool"; j["v"] = v.as_double() != 0; break;
    }
    return j;
}

Json ref_json(const host::ItemRef* ref) {
    if (ref == nullptr) return nullptr;
    return Json{{"name", host::u8(ref->Name())}, {"kind", ref->Kind()}};
}

Json text_or_null(bool has, const host::Str& s) { return has ? Json(host::u8(s)) : Json(nullptr); }

}  // namespace ddc::tool
