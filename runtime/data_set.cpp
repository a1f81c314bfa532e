#include "runtime/data_set.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/text.h"
#include "runtime/method_context.h"

namespace ddc::runtime {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kFormat = "ddc-data-set";
constexpr int kVersion = 1;

Json variant_json(const Variant& v) {
    Json j{{"vt", variant_type_name(v)}};
    switch (v.vt()) {
        case VarEnum::Empty: break;
        case VarEnum::R4:
        case VarEnum::R8: j["v"] = v.as_double(); break;
        case VarEnum::Bstr: j["v"] = u8(v.as_string()); break;
        case VarEnum::Bool: j["v"] = v.as_double() != 0; break;
        default: j["v"] = static_cast<std::int64_t>(v.as_double()); break;
    }
    return j;
}

[[noreturn]] void fail(std::string_view origin, const std::string& what) {
    throw EngineError(std::string(origin) + ": " + what);
}

Variant json_variant(const Json& j, std::string_view origin, const std::string& name) {
    if (!j.is_object() || !j.contains("vt") || !j["vt"].is_string()) fail(origin, "value of " + name + " has no \"vt\"");
    const std::string vt = j["vt"];
    if (vt == "empty") return {};
    if (!j.contains("v")) fail(origin, "value of " + name + " has no \"v\"");
    const Json& v = j["v"];
    auto integer = [&](double lo, double hi) {
        if (!v.is_number_integer() || v.get<double>() < lo || v.get<double>() > hi)
            fail(origin, "value of " + name + " is not a " + vt + " integer");
        return v.get<std::int64_t>();
    };
    if (vt == "ui1") return Variant::byte(static_cast<std::uint8_t>(integer(0, 255)));
    if (vt == "i2") return Variant::i2(static_cast<std::int16_t>(integer(-32768, 32767)));
    if (vt == "i4") return Variant::i4(static_cast<std::int32_t>(integer(-2147483648.0, 2147483647.0)));
    if (vt == "r4" || vt == "r8") {
        if (!v.is_number()) fail(origin, "value of " + name + " is not a number");
        return vt == "r4" ? Variant::r4(v.get<float>()) : Variant::r8(v.get<double>());
    }
    if (vt == "bstr") {
        if (!v.is_string()) fail(origin, "value of " + name + " is not a string");
        return Variant::str(u16(v.get<std::string>()));
    }
    if (vt == "bool") {
        if (!v.is_boolean()) fail(origin, "value of " + name + " is not a boolean");
        return Variant::boolean(v.get<bool>());
    }
    fail(origin, "value of " + name + " has the unknown type \"" + vt + "\"");
}

const Json& member(const Json& j, const char* key, std::string_view origin, const char* where) {
    if (!j.is_object() || !j.contains(key)) fail(origin, std::string("missing \"") + where + key + "\"");
    return j[key];
}

}  // namespace

std::string variant_type_name(const Variant& v) {
    switch (v.vt()) {
        case VarEnum::Empty: return "empty";
        case VarEnum::UI1: return "ui1";
        case VarEnum::I2: return "i2";
        case VarEnum::I4: return "i4";
        case VarEnum::R4: return "r4";
        case VarEnum::R8: return "r8";
        case VarEnum::Bstr: return "bstr";
        case VarEnum::Bool: return "bool";
    }
    return "empty";
}

const Variant* DataSet::find(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (n == name) return &v;
    return nullptr;
}

void DataSet::set(std::string_view name, const Variant& value) {
    for (auto& [n, v] : values)
        if (n == name) {
            v = value;
            return;
        }
    values.emplace_back(std::string(name), value);
}

std::string format_data_set(const DataSet& data) {
    Json j;
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["device"] = {{"manufacturer_id", data.device.manufacturer_id},
                   {"device_type", data.device.device_type},
                   {"device_revision", data.device.device_revision},
                   {"device_id", data.device.device_id},
                   {"tag", data.device.tag}};
    j["dd"] = {{"manufacturer", data.dd.manufacturer},
               {"device", data.dd.device},
               {"version", data.dd.version},
               {"server", data.dd.server}};
    Json values = Json::object();
    // Access codes stay out of files: they are never downloaded and must not be readable at rest.
    for (const auto& [name, v] : data.values)
        if (!is_masked_variable(name)) values[name] = variant_json(v);
    j["values"] = std::move(values);
    return j.dump(2) + "\n";
}

DataSet parse_data_set(std::string_view text, std::string_view origin) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
        fail(origin, "not valid JSON (" + what + ")");
    }
    if (!j.is_object() || j.value("format", std::string()) != kFormat) fail(origin, "not a data set (\"format\" is not \"ddc-data-set\")");
    if (j.value("version", 0) != kVersion) fail(origin, "unsupported data set version");
    DataSet out;
    try {
        const Json& dev = member(j, "device", origin, "");
        out.device.manufacturer_id = member(dev, "manufacturer_id", origin, "device.").get<int>();
        out.device.device_type = member(dev, "device_type", origin, "device.").get<int>();
        out.device.device_revision = member(dev, "device_revision", origin, "device.").get<int>();
        out.device.device_id = dev.value("device_id", 0L);
        out.device.tag = dev.value("tag", std::string());
        if (j.contains("dd")) {
            const Json& dd = j["dd"];
            out.dd.manufacturer = dd.value("manufacturer", std::string());
            out.dd.device = dd.value("device", std::string());
            out.dd.version = dd.value("version", std::string());
            out.dd.server = dd.value("server", std::string());
        }
    } catch (const Json::type_error&) {
        fail(origin, "the device identity holds a value of the wrong type");
    }
    const Json& values = member(j, "values", origin, "");
    if (!values.is_object()) fail(origin, "\"values\" is not an object");
    for (const auto& [name, v] : values.items()) out.values.emplace_back(name, json_variant(v, origin, name));
    return out;
}

DataSet load_data_set(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw EngineError(path.string() + ": is a folder, not a data set file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineError(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_data_set(text.str(), path.string());
}

void save_data_set(const DataSet& data, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EngineError(path.string() + ": cannot be written");
    out << format_data_set(data);
    if (!out) throw EngineError(path.string() + ": writing failed");
}

}  // namespace ddc::runtime
