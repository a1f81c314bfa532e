// Writing data sets, and the file handling around reading them (the reader is data_set_reader.cpp).
#include "runtime/data_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "host/text.h"
#include "runtime/data_set_layout.h"
#include "runtime/data_set_text.h"
#include "runtime/method_context.h"
#include "support/atomic_file.h"

namespace ddc::runtime {

using host::Variant;
using host::VarEnum;

namespace {

// Written as the "format" member, just before "version", at the top of every file that
// format_data_set produces.
constexpr const char* kFormat = "ddc-data-set";
constexpr int kVersion = 1;  // later additions are optional members, so older readers still read new files

// A JSON string. Texts that are not valid UTF-8 (a tag read from a device, say) get U+FFFD rather
// than making the file unwritable.
std::string json_string(std::string_view s) {
    // The arguments are: indent -1, which keeps the string on one line; ensure_ascii false, which
    // leaves valid non-ASCII characters readable instead of escaping them; and
    // error_handler_t::replace, which substitutes invalid bytes instead of throwing.
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Calling std::to_chars without a format or precision gives the shortest text that parses back to
// the same value of T. The float overload therefore writes 0.1f as 0.1 and not as the
// 0.10000000149011612 its widened double would give.
template <class T>
std::string shortest(T value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// {"vt": "r4", "v": 21.5}: a value's text in a data set file; r4 values are written as the shortest
// text that reads back to the same float.
std::string variant_data_set_text(const Variant& v) {
    // The object is left unclosed so each case can append its "v" member; Empty returns at once
    // with no "v".
    std::string out = "{\"vt\": \"" + variant_type_name(v) + "\"";
    switch (v.vt()) {
        case VarEnum::Empty: return out + "}";
        case VarEnum::R4:
        case VarEnum::R8: {
            const double d = v.as_double();
            out += ", \"v\": ";
            // NaN and infinities have no JSON number form, so they are written as a quoted word;
            // to_variant accepts such a string for r4 and r8 through parse_non_finite.
            if (!std::isfinite(d)) out += json_string(non_finite_text(d));
            else out += v.vt() == VarEnum::R4 ? shortest(static_cast<float>(d)) : shortest(d);
            break;
        }
        // The string goes through host::u8 before quoting; the reader rebuilds the Bstr from it
        // with host::u16.
        case VarEnum::Bstr: out += ", \"v\": " + json_string(host::u8(v.as_string())); break;
        // Any non-zero value counts as true. A JSON boolean is the only form to_variant accepts
        // for bool.
        case VarEnum::Bool: out += std::string(", \"v\": ") + (v.as_double() != 0 ? "true" : "false"); break;
        // The remaining kinds are written as a whole number through an int64 cast, so an i2 of -5
        // gives "v": -5.
        default: out += ", \"v\": " + std::to_string(static_cast<std::int64_t>(v.as_double())); break;
    }
    return out + "}";
}

// Appends a ", \"key\": text" member for each non-empty text, so the caller must first remove the
// closing brace. with_shown is false for missing entries, because the reader's missing-entry
// layout refuses "shown".
void append_texts(std::string& entry, const EntryText* text, bool with_shown) {
    if (!text) return;
    auto field = [&](const char* key, const std::string& value) {
        if (!value.empty()) entry += std::string(", \"") + key + "\": " + json_string(display_text(value));
    };
    field("label", text->label);
    if (with_shown) field("shown", text->shown);
    field("unit", text->unit);
}

// Writes `"name": {...}` members one per line, so that a diff of two files names every change.
class MemberList {
public:
    // out_ is a reference: the string must outlive this list, and members are appended straight
    // into it.
    explicit MemberList(std::string& out) : out_(out) {}
    void add(const std::string& name, const std::string& body) {
        // A name the reader would refuse must not get into a file.
        if (name.empty() || has_control_character(name)) throw SessionError("cannot write the entry name \"" + shorten(name) + "\"");
        // names_ holds only the names given to this list, so adding a name twice throws; names in
        // other lists are not checked against it.
        if (!names_.insert(name).second) throw SessionError("the data set holds " + shorten(name) + " twice");
        // The first member follows the opening brace on a new line, and each later one is preceded
        // by a comma, so no trailing comma is written.
        out_ += first_ ? "\n" : ",\n";
        out_ += "    " + json_string(name) + ": " + body;
        first_ = false;
    }
    // A list with no members closes right after its brace as {}; otherwise the brace goes on its
    // own indented line. Call close once, after the last add.
    void close() { out_ += first_ ? "}" : "\n  }"; }

private:
    std::string& out_;
    std::unordered_set<std::string> names_;
    bool first_ = true;
};

// Names at most three entries and then an ellipsis: five missing entries a to e give "5 entries
// are missing: a, b, c, …".
std::string missing_summary(const DataSet& data) {
    std::string names;
    const std::size_t listed = std::min<std::size_t>(3, data.missing.size());
    for (std::size_t i = 0; i < listed; ++i) names += (i ? ", " : "") + shorten(data.missing[i]);
    if (data.missing.size() > listed) names += ", \u2026";
    return std::to_string(data.missing.size()) + (data.missing.size() == 1 ? " entry is" : " entries are") +
           " missing: " + names;
}

}  // namespace

// A kind with no row in the layout's value-type table is named "empty".
std::string variant_type_name(const Variant& v) {
    const data_set_layout::ValueType* type = data_set_layout::find_value_type(v.vt());
    return std::string(type != nullptr ? type->word : "empty");
}

// Searches in list order. The pointer goes into the values vector, so a later set that appends, or
// any mark_missing, may invalidate it.
const Variant* DataSet::find(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (n == name) return &v;
    return nullptr;
}

// Takes the name off missing first, so an entry is never both valued and missing. An existing
// entry keeps its position and only its value changes.
void DataSet::set(std::string_view name, const Variant& value) {
    std::erase(missing, name);
    for (auto& [n, v] : values)
        if (n == name) {
            v = value;
            return;
        }
    values.emplace_back(std::string(name), value);
}

// Keeps the label and unit, which describe the entry rather than its value. A repeated call does
// not list the name twice.
void DataSet::mark_missing(std::string_view name) {
    std::erase_if(values, [&](const auto& entry) { return entry.first == name; });
    if (auto it = texts.find(name); it != texts.end()) it->second.shown.clear();  // the shown text was of the value
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.emplace_back(name);
}

const EntryText* DataSet::text(std::string_view name) const {
    auto it = texts.find(name);
    return it == texts.end() ? nullptr : &it->second;
}

bool DataSet::is_secret(std::string_view name) const {
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
}

// Every condition the reader would refuse is checked before any text is built, so a failure throws
// with no partial output. The text is put together by hand so that members keep a fixed order.
std::string format_data_set(const DataSet& data, const DataSetWriteOptions& options) {
    if (!data.complete() && !options.allow_incomplete)
        throw SessionError("the data set is incomplete (" + missing_summary(data) +
                          "); it is written only when an incomplete data set is asked for");
    // An empty taken_at is allowed and leaves the member out. A non-empty one must pass the same
    // is_utc_timestamp check the reader applies to Want::Time.
    if (!data.taken_at.empty() && !is_utc_timestamp(data.taken_at))
        throw SessionError("the time the data set was taken is not a UTC time: " + shorten(data.taken_at));
    const DeviceIdentity& d = data.device;
    // The reader's limits: a file this writes must load again.
    if (d.manufacturer_id < 0 || d.manufacturer_id > 0xFFFF || d.device_type < 0 || d.device_type > 0xFFFF ||
        d.device_revision < 0 || d.device_revision > 0xFF || d.device_id < 0 || d.device_id > 0xFFFFFF)
        throw SessionError("the device identity is out of range (manufacturer " + std::to_string(d.manufacturer_id) +
                          ", device type " + std::to_string(d.device_type) + ", revision " + std::to_string(d.device_revision) +
                          ", device id " + std::to_string(d.device_id) + ")");
    std::string out = "{\n  \"format\": \"" + std::string(kFormat) + "\",\n  \"version\": " + std::to_string(kVersion) + ",\n";
    if (!data.taken_at.empty()) out += "  \"taken_at\": " + json_string(data.taken_at) + ",\n";
    out += "  \"device\": {\"manufacturer_id\": " + std::to_string(d.manufacturer_id) +
           ", \"device_type\": " + std::to_string(d.device_type) + ", \"device_revision\": " + std::to_string(d.device_revision) +
           ", \"device_id\": " + std::to_string(d.device_id) + ", \"tag\": " + json_string(d.tag) + "},\n";
    out += "  \"dd\": {\"manufacturer\": " + json_string(data.dd.manufacturer) + ", \"device\": " + json_string(data.dd.device) +
           ", \"version\": " + json_string(data.dd.version) + ", \"server\": " + json_string(data.dd.server) + "},\n";
    // Access codes stay out of files: they are never downloaded and must not be readable at rest.
    if (!data.context.empty()) {
        // The member is left out when the context is empty; when every context entry is secret, it
        // is written as {}.
        out += "  \"context\": {";
        MemberList context(out);
        for (const auto& [name, v] : data.context)
            if (!data.is_secret(name)) context.add(name, variant_data_set_text(v));
        context.close();
        out += ",\n";
    }
    // "complete" is derived from missing, so it always agrees with the "missing" member written
    // below.
    out += std::string("  \"complete\": ") + (data.complete() ? "true" : "false") + ",\n  \"values\": {";
    // Missing entries never carry a value, not even one left in `values` by mistake.
    const std::unordered_set<std::string_view> missing(data.missing.begin(), data.missing.end());
    MemberList values(out);
    for (const auto& [name, v] : data.values) {
        // Secret entries are skipped without a trace, so their names do not appear in values.
        if (data.is_secret(name) || missing.contains(name)) continue;
        std::string body = variant_data_set_text(v);
        // Drops the closing brace so the texts join the same object, giving for example {"vt":
        // "r4", "v": 21.5, "unit": "°C"}.
        body.pop_back();
        append_texts(body, data.text(name), true);
        values.add(name, body + "}");
    }
    values.close();
    // Only an incomplete set gets a "missing" member. Secret names are left out of it even though
    // "complete" stays false.
    if (!data.complete()) {
        out += ",\n  \"missing\": {";
        MemberList list(out);
        for (const std::string& name : data.missing) {
            if (data.is_secret(name)) continue;
            // Starting from "{" lets the ", " that append_texts puts first be erased, so {,
            // "label": "x"} becomes {"label": "x"}; an entry with no texts stays {}.
            std::string body = "{";
            append_texts(body, data.text(name), false);
            if (body.size() > 1) body.erase(1, 2);  // the leading ", "
            list.add(name, body + "}");
        }
        list.close();
    }
    return out + "\n}\n";
}

DataSet load_data_set(const std::filesystem::path& path, const DataSetReadOptions& options) {
    std::string text;
    try {
        text = support::read_regular_file(path, kMaxDataSetBytes);
    } catch (const support::FileError& e) {
        // The support message is "PATH: reason"; say it in the words of data set files.
        std::string reason = e.what();
        const std::string prefix = path.string() + ": ";
        if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
        // Only the leading "cannot open (" is reworded. substr(13) keeps everything after those 13
        // characters, so "cannot open (permission denied)" becomes "cannot be read (permission
        // denied)".
        if (reason.starts_with("cannot open (")) reason = "cannot be read (" + reason.substr(13);
        else if (reason == "is a folder, not a file") reason = "is a folder, not a data set file";
        throw SessionError(prefix + reason);
    }
    // The path becomes the origin, so parse errors name the file.
    return parse_data_set(text, path.string(), options);
}

void save_data_set(const DataSet& data, const std::filesystem::path& path, const DataSetWriteOptions& options) {
    std::string text;
    try {
        // Formatting comes before any file is touched, so a refused data set leaves the target as
        // it was.
        text = format_data_set(data, options);
    } catch (const SessionError& e) {
        throw SessionError(path.string() + ": " + e.what());
    }
    try {
        support::write_file_atomically(path, text);
    } catch (const support::FileError& e) {
        // FileError messages already begin with the path, so they are passed on unchanged.
        throw SessionError(e.what());
    }
}

void check_data_set_target(const std::filesystem::path& path) {
    try {
        support::check_writable(path);
    } catch (const support::FileError& e) {
        throw SessionError(e.what());
    }
}

void check_data_set_complete(const DataSet& data, std::string_view origin, bool allow_incomplete) {
    // A complete set always passes; allow_incomplete only lets an incomplete one through.
    if (data.complete() || allow_incomplete) return;
    throw SessionError(std::string(origin) + ": the data set is incomplete (" + missing_summary(data) +
                      "; the upload that wrote it stopped part-way); it is downloaded only when an incomplete "
                      "data set is explicitly allowed");
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
    // to_time_t drops sub-second precision. gmtime_r gives UTC fields, and the format yields 20
    // characters for a four-digit year, which fits the 32-byte buffer.
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace ddc::runtime
