// Reading a data set: one streaming pass over the JSON text that builds the DataSet directly. No
// document tree is built, so neither deep nesting nor many keys can cost more than one pass (keys
// are checked for duplicates through hash sets), and the nesting depth is bounded anyway. Errors
// name the origin and the place: line and column for syntax, the JSON path for content.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/data_set_text.h"

namespace ddc::runtime {

namespace {

using host::Variant;
using Json = nlohmann::json;

// A char iterator that tells the reader how far the parser has read, so that content errors found in
// the SAX callbacks can be given a line and column.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, const char** seen) : p_(p), seen_(seen) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        *seen_ = ++p_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p_ == b.p_; }

private:
    const char* p_;
    const char** seen_;
};

struct Scalar {
    enum Kind { Null, Bool, Int, UInt, Float, String } kind = Null;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string s;

    bool is_integer() const { return kind == Int || kind == UInt; }
    bool is_number() const { return kind == Int || kind == UInt || kind == Float; }
    double number() const { return kind == Int ? static_cast<double>(i) : kind == UInt ? static_cast<double>(u) : f; }
};

// Where a JSON object sits in the layout.
enum class Ctx { Root, Device, Dd, Values, Entry, Missing, MissingEntry, Context, ContextEntry, Skip };

// An entry ("values" or "context" member) being read: its fields arrive in any order.
struct PendingEntry {
    std::string name;
    std::optional<std::string> vt;
    std::optional<Scalar> v;
    EntryText text;
};

struct Frame {
    Ctx ctx;
    bool array = false;
    std::unordered_set<std::string> keys;
    std::string key;  // the member being read; for arrays the index
    std::size_t key_at = 0;  // where that member starts (its key, or the array element)
    std::size_t items = 0;
};

// A file of another device or a hand-made one would otherwise flood the screen.
constexpr std::size_t kListedWarnings = 20;

struct Position {
    std::size_t offset = 0, line = 1, column = 1;
};

struct Fault {
    std::string what;
    std::string path;
    std::size_t offset;
};

class Reader {
public:
    Reader(std::string_view text, std::string_view origin, const DataSetReadOptions& options)
        : text_(text), origin_(origin), options_(options), seen_(text.data()) {}

    DataSet read() {
        if (text_.size() > kMaxDataSetBytes)
            throw EngineError(origin_ + ": is too large (" + std::to_string(text_.size()) + " bytes; at most " +
                              std::to_string(kMaxDataSetBytes) + ")");
        const char* begin = text_.data();
        const bool ok = Json::sax_parse(CountingIterator(begin, &seen_), CountingIterator(begin + text_.size(), &seen_), this);
        if (!ok) throw EngineError(origin_ + ": " + syntax_);
        finish();
        return std::move(out_);
    }

    // ---- SAX events
    bool null() { return scalar(Scalar{}); }
    bool boolean(bool b) {
        Scalar s;
        s.kind = Scalar::Bool;
        s.b = b;
        return scalar(std::move(s));
    }
    bool number_integer(std::int64_t i) {
        Scalar s;
        s.kind = Scalar::Int;
        s.i = i;
        return scalar(std::move(s));
    }
    bool number_unsigned(std::uint64_t u) {
        Scalar s;
        s.kind = Scalar::UInt;
        s.u = u;
        return scalar(std::move(s));
    }
    bool number_float(double f, const std::string&) {
        Scalar s;
        s.kind = Scalar::Float;
        s.f = f;
        return scalar(std::move(s));
    }
    bool string(std::string& text) {
        Scalar s;
        s.kind = Scalar::String;
        s.s = std::move(text);
        return scalar(std::move(s));
    }
    bool binary(Json::binary_t&) { return true; }  // not produced by the JSON parser

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Frame& f = stack_.back();
        // The parser has just read the closing quote; without escapes the key is this long.
        f.key_at = offset() - std::min(offset(), k.size() + 2);
        if (!f.keys.insert(k).second) {
            f.key = k;
            fault("duplicate key \"" + shorten(k) + "\"", path());
        }
        f.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        if (e.id == 406) {
            // Number overflow: nlohmann's own text has no place.
            syntax_ = "the number " + shorten(token) + " is out of range (" + place(path(), position) + ")";
            return false;
        }
        std::string what = e.what();
        if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
        syntax_ = "not valid JSON (" + shorten(what, 200) + ")";
        return false;
    }

private:
    // ---- places

    // The JSON path of the member being read (each open frame's current key).
    std::string path() const {
        std::string out;
        for (const Frame& f : stack_) {
            if (f.array) out += "[" + f.key + "]";
            else {
                if (!out.empty()) out += '.';
                out += shorten(f.key);
            }
        }
        return out;
    }

    // Line and column (in characters) of a byte offset. Places are asked for in reading order, so the
    // count goes on from the last one and all places of a file cost one pass together.
    std::string place(const std::string& json_path, std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset < counted_.offset) counted_ = {};
        for (std::size_t i = counted_.offset; i < offset; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c == '\n') {
                counted_.line++;
                counted_.column = 1;
            } else if ((c & 0xC0) != 0x80) {
                counted_.column++;
            }
        }
        counted_.offset = offset;
        std::string out = json_path.empty() ? "at " : "at " + json_path + ", ";
        return out + "line " + std::to_string(counted_.line) + ", column " + std::to_string(counted_.column);
    }

    std::size_t offset() const { return static_cast<std::size_t>(seen_ - text_.data()); }
    // Where the member being read starts: what a message about it points at.
    std::size_t here() const { return stack_.empty() ? offset() : stack_.back().key_at; }

    // The first content fault is kept; reading goes on (without building) so that a file that is not a
    // data set at all, or not JSON, is reported as such rather than by its first odd member.
    void fault(const std::string& what, const std::string& json_path) {
        if (!fault_) fault_ = Fault{what, json_path, here()};
    }

    void warn(const std::string& what, const std::string& json_path) {
        if (++field_warnings_ > kListedWarnings) return;
        out_.warnings.push_back(origin_ + ": " + what + " (" + place(json_path, here()) + ")");
    }

    bool failed() const { return fault_.has_value(); }

    // ---- structure

    bool open(bool array) {
        if (static_cast<int>(stack_.size()) >= kMaxDataSetDepth)
            throw EngineError(origin_ + ": nested deeper than " + std::to_string(kMaxDataSetDepth) + " levels (" +
                              place(path(), offset()) + ")");
        Ctx ctx = Ctx::Skip;
        if (stack_.empty()) {
            root_is_object_ = !array;
            ctx = array ? Ctx::Skip : Ctx::Root;
        } else {
            Frame& parent = stack_.back();
            if (parent.array) {
                parent.key = std::to_string(parent.items++);
                parent.key_at = offset() - 1;
            }
            if (!failed() && !parent.array) ctx = child_context(parent, array);
        }
        if (ctx == Ctx::Values) seen_values_ = true;
        stack_.push_back(Frame{.ctx = ctx, .array = array, .keys = {}, .key = {}, .items = 0});
        if (ctx == Ctx::Entry || ctx == Ctx::ContextEntry || ctx == Ctx::MissingEntry)
            pending_ = PendingEntry{.name = stack_[stack_.size() - 2].key, .vt = {}, .v = {}, .text = {}};
        return true;
    }

    bool close() {
        const Frame f = std::move(stack_.back());
        stack_.pop_back();
        if (failed()) return true;
        switch (f.ctx) {
            case Ctx::Device: device_done(f); break;
            case Ctx::Entry: entry_done(); break;
            case Ctx::MissingEntry: missing_done(); break;
            case Ctx::ContextEntry: context_done(); break;
            default: break;
        }
        return true;
    }

    // The layout below the root: which members are objects, which are plain values.
    Ctx child_context(const Frame& parent, bool array) {
        const std::string& k = parent.key;
        const std::string where = path();
        auto object_member = [&](Ctx ctx, const std::string& wrong) {
            if (array) {
                fault(wrong, where);
                return Ctx::Skip;
            }
            return ctx;
        };
        switch (parent.ctx) {
            case Ctx::Root:
                if (k == "device") return object_member(Ctx::Device, "\"device\" is not an object");
                if (k == "dd") return object_member(Ctx::Dd, "\"dd\" is not an object");
                if (k == "values") return object_member(Ctx::Values, "\"values\" is not an object");
                if (k == "missing") return object_member(Ctx::Missing, "\"missing\" is not an object");
                if (k == "context") return object_member(Ctx::Context, "\"context\" is not an object");
                if (k == "format" || k == "version" || k == "taken_at" || k == "complete") {
                    if (k == "format") format_ = "";  // present but not the right string
                    fault("\"" + k + "\" is not a plain value", where);
                    return Ctx::Skip;
                }
                warn("unknown field \"" + shorten(k) + "\" ignored", where);
                return Ctx::Skip;
            case Ctx::Values:
                if (!entry_name_ok(k, where)) return Ctx::Skip;
                return object_member(Ctx::Entry, "value of " + shorten(k) + " has no \"vt\"");
            case Ctx::Missing:
                if (!entry_name_ok(k, where)) return Ctx::Skip;
                return object_member(Ctx::MissingEntry, "missing entry " + shorten(k) + " is not an object");
            case Ctx::Context:
                if (!name_ok(k, where)) return Ctx::Skip;
                return object_member(Ctx::ContextEntry, "context value of " + shorten(k) + " has no \"vt\"");
            case Ctx::Device:
                if (is_device_field(k)) fault("the device identity holds a value of the wrong type: device." + k + " is not a plain value", where);
                else warn("unknown field \"" + shorten(k) + "\" ignored", where);
                return Ctx::Skip;
            case Ctx::Dd:
                if (is_dd_field(k)) fault("the description identity holds a value of the wrong type: dd." + k + " is not a string", where);
                else warn("unknown field \"" + shorten(k) + "\" ignored", where);
                return Ctx::Skip;
            case Ctx::Entry:
            case Ctx::ContextEntry:
            case Ctx::MissingEntry:
                if (is_entry_field(k)) fault(entry_word() + pending_.name + ": \"" + k + "\" is not a plain value", where);
                else warn("unknown field \"" + shorten(k) + "\" ignored", where);
                return Ctx::Skip;
            case Ctx::Skip: return Ctx::Skip;
        }
        return Ctx::Skip;
    }

    static bool is_device_field(std::string_view k) {
        return k == "manufacturer_id" || k == "device_type" || k == "device_revision" || k == "device_id" || k == "tag";
    }
    static bool is_dd_field(std::string_view k) { return k == "manufacturer" || k == "device" || k == "version" || k == "server"; }
    static bool is_entry_field(std::string_view k) {
        return k == "vt" || k == "v" || k == "label" || k == "shown" || k == "unit";
    }

    std::string entry_word() const {
        const Ctx ctx = stack_.back().ctx;
        return ctx == Ctx::ContextEntry ? "context value of " : ctx == Ctx::MissingEntry ? "missing entry " : "value of ";
    }

    bool name_ok(const std::string& name, const std::string& where) {
        if (name.empty()) {
            fault("an entry has an empty name", where);
            return false;
        }
        if (has_control_character(name)) {
            fault("the entry name \"" + shorten(printable(name)) + "\" holds control characters", where);
            return false;
        }
        return true;
    }

    // Names of "values" and "missing" share one name space: an entry has a value or is missing.
    bool entry_name_ok(const std::string& name, const std::string& where) {
        if (!name_ok(name, where)) return false;
        if (!entry_names_.insert(name).second) {
            fault("entry " + shorten(name) + " is both in \"values\" and in \"missing\"", where);
            return false;
        }
        return true;
    }

    // ---- values

    bool scalar(Scalar&& s) {
        if (stack_.empty()) {  // a bare value as the whole document
            root_is_object_ = false;
            return true;
        }
        Frame& f = stack_.back();
        if (f.array) {
            f.key = std::to_string(f.items++);
            f.key_at = offset();
            return true;
        }
        if (f.ctx == Ctx::Root) root_member(f.key, std::move(s));
        if (failed()) return true;
        switch (f.ctx) {
            case Ctx::Device: device_member(f.key, s); break;
            case Ctx::Dd: dd_member(f.key, std::move(s)); break;
            case Ctx::Values:
                if (entry_name_ok(f.key, path())) fault("value of " + shorten(f.key) + " has no \"vt\"", path());
                break;
            case Ctx::Missing:
                if (entry_name_ok(f.key, path())) fault("missing entry " + shorten(f.key) + " is not an object", path());
                break;
            case Ctx::Context:
                if (name_ok(f.key, path())) fault("context value of " + shorten(f.key) + " has no \"vt\"", path());
                break;
            case Ctx::Entry:
            case Ctx::ContextEntry:
            case Ctx::MissingEntry: entry_member(f.ctx, f.key, std::move(s)); break;
            default: break;
        }
        return true;
    }

    void root_member(const std::string& k, Scalar&& s) {
        if (k == "format") {
            format_ = s.kind == Scalar::String ? s.s : "";
        } else if (k == "version") {
            version_ = s.kind == Scalar::Int ? s.i : s.kind == Scalar::UInt && s.u < 1000 ? static_cast<std::int64_t>(s.u) : -1;
        } else if (failed()) {
            return;
        } else if (k == "taken_at") {
            if (s.kind != Scalar::String || !is_utc_timestamp(s.s))
                fault("\"taken_at\" is not a UTC time like 2026-05-04T10:30:00Z", path());
            else out_.taken_at = s.s;
        } else if (k == "complete") {
            if (s.kind != Scalar::Bool) fault("\"complete\" is not true or false", path());
            else complete_ = s.b;
        } else if (k == "device" || k == "dd" || k == "values" || k == "missing" || k == "context") {
            fault("\"" + k + "\" is not an object", path());
        } else {
            warn("unknown field \"" + shorten(k) + "\" ignored", path());
        }
    }

    void device_member(const std::string& k, const Scalar& s) {
        auto integer = [&](auto& field, std::int64_t hi) {
            if (!s.is_integer() || (s.kind == Scalar::Int && (s.i < 0 || s.i > hi)) || (s.kind == Scalar::UInt && s.u > static_cast<std::uint64_t>(hi))) {
                fault("the device identity holds a value of the wrong type: device." + k + " is not an integer from 0 to " +
                          std::to_string(hi),
                      path());
                return;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(s.kind == Scalar::Int ? s.i : static_cast<std::int64_t>(s.u));
        };
        if (k == "manufacturer_id") {
            integer(out_.device.manufacturer_id, 0xFFFF);
            seen_device_ |= 1;
        } else if (k == "device_type") {
            integer(out_.device.device_type, 0xFFFF);
            seen_device_ |= 2;
        } else if (k == "device_revision") {
            integer(out_.device.device_revision, 0xFF);
            seen_device_ |= 4;
        } else if (k == "device_id") {
            integer(out_.device.device_id, 0xFFFFFF);
        } else if (k == "tag") {
            if (s.kind != Scalar::String) fault("the device identity holds a value of the wrong type: device.tag is not a string", path());
            else out_.device.tag = s.s;
        } else {
            warn("unknown field \"" + shorten(k) + "\" ignored", path());
        }
    }

    void device_done(const Frame&) {
        seen_device_ |= 8;
        static const char* const kRequired[] = {"manufacturer_id", "device_type", "device_revision"};
        for (int i = 0; i < 3; ++i)
            if (!(seen_device_ & (1 << i))) {
                fault(std::string("missing \"device.") + kRequired[i] + "\"", path());
                return;
            }
    }

    void dd_member(const std::string& k, Scalar&& s) {
        std::string* field = k == "manufacturer" ? &out_.dd.manufacturer
                             : k == "device"     ? &out_.dd.device
                             : k == "version"    ? &out_.dd.version
                             : k == "server"     ? &out_.dd.server
                                                 : nullptr;
        if (!field) warn("unknown field \"" + shorten(k) + "\" ignored", path());
        else if (s.kind != Scalar::String) fault("the description identity holds a value of the wrong type: dd." + k + " is not a string", path());
        else *field = std::move(s.s);
    }

    void entry_member(Ctx ctx, const std::string& k, Scalar&& s) {
        const std::string who = entry_word() + shorten(pending_.name);
        if (ctx == Ctx::MissingEntry && (k == "vt" || k == "v" || k == "shown")) {
            fault(who + " carries \"" + k + "\"; a missing entry has no value", path());
            return;
        }
        if (ctx == Ctx::ContextEntry && (k == "label" || k == "shown" || k == "unit")) {
            warn("field \"" + k + "\" of a context value ignored", path());
            return;
        }
        if (k == "vt") {
            if (s.kind != Scalar::String) fault(who + " has no \"vt\"", path());
            else pending_.vt = std::move(s.s);
        } else if (k == "v") {
            pending_.v = std::move(s);
        } else if (k == "label" || k == "shown" || k == "unit") {
            if (s.kind != Scalar::String) {
                fault(who + ": \"" + k + "\" is not a string", path());
                return;
            }
            std::string& field = k == "label" ? pending_.text.label : k == "shown" ? pending_.text.shown : pending_.text.unit;
            field = display_text(s.s);
        } else {
            warn("unknown field \"" + shorten(k) + "\" ignored", path());
        }
    }

    void entry_done() {
        if (auto v = variant_of("value of ")) {
            out_.values.emplace_back(pending_.name, std::move(*v));
            if (!pending_.text.empty()) out_.texts[pending_.name] = std::move(pending_.text);
        }
    }

    void context_done() {
        if (auto v = variant_of("context value of ")) out_.context.emplace_back(pending_.name, std::move(*v));
    }

    void missing_done() {
        out_.missing.push_back(pending_.name);
        if (!pending_.text.empty()) out_.texts[pending_.name] = std::move(pending_.text);
    }

    std::optional<Variant> variant_of(const std::string& word) {
        const std::string where = path();  // the entry frame is closed: this ends at the entry's name
        const std::string name = shorten(pending_.name);
        auto bad = [&](const std::string& what) -> std::optional<Variant> {
            fault(word + name + " " + what, where);
            return std::nullopt;
        };
        if (!pending_.vt) return bad("has no \"vt\"");
        const std::string& vt = *pending_.vt;
        if (vt == "empty") return Variant();
        const bool known = vt == "ui1" || vt == "i2" || vt == "i4" || vt == "r4" || vt == "r8" || vt == "bstr" || vt == "bool";
        if (!known) return bad("has the unknown type \"" + shorten(vt) + "\"");
        if (!pending_.v) return bad("has no \"v\"");
        const Scalar& v = *pending_.v;
        auto integer = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
            if (v.kind == Scalar::Int && v.i >= lo && v.i <= hi) return v.i;
            if (v.kind == Scalar::UInt && v.u <= static_cast<std::uint64_t>(hi)) return static_cast<std::int64_t>(v.u);
            return std::nullopt;
        };
        auto not_integer = [&] {
            return bad("is not a " + vt + " integer (" + (vt == "ui1" ? "0 to 255" : vt == "i2" ? "-32768 to 32767" : "-2147483648 to 2147483647") + ")");
        };
        if (vt == "ui1") {
            if (auto i = integer(0, 255)) return Variant::byte(static_cast<std::uint8_t>(*i));
            return not_integer();
        }
        if (vt == "i2") {
            if (auto i = integer(-32768, 32767)) return Variant::i2(static_cast<std::int16_t>(*i));
            return not_integer();
        }
        if (vt == "i4") {
            if (auto i = integer(-2147483648LL, 2147483647LL)) return Variant::i4(static_cast<std::int32_t>(*i));
            return not_integer();
        }
        if (vt == "r4" || vt == "r8") {
            double d;
            if (v.is_number()) d = v.number();
            else if (v.kind == Scalar::String && parse_non_finite(v.s, d)) {
            } else {
                return bad("is not a number");
            }
            if (vt == "r8") return Variant::r8(d);
            // Anything that rounds to the largest float is still one; half a step beyond it rounds to infinity.
            static const double kR4Limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
            if (std::isfinite(d) && std::fabs(d) >= kR4Limit) return bad("is out of range for r4");
            return Variant::r4(static_cast<float>(d));
        }
        if (vt == "bstr") {
            if (v.kind != Scalar::String) return bad("is not a string");
            return Variant::str(host::u16(v.s));
        }
        if (v.kind != Scalar::Bool) return bad("is not a boolean");
        return Variant::boolean(v.b);
    }

    // ---- the whole document

    void finish() {
        if (!root_is_object_ || format_ != "ddc-data-set") throw EngineError(origin_ + ": not a data set (\"format\" is not \"ddc-data-set\")");
        if (version_ != 1)
            throw EngineError(origin_ + ": unsupported data set version (this program reads version 1)");
        if (fault_) throw EngineError(origin_ + ": " + fault_->what + " (" + place(fault_->path, fault_->offset) + ")");
        const std::string end = place("", text_.size());
        if (!(seen_device_ & 8)) throw EngineError(origin_ + ": missing \"device\" (" + end + ")");
        if (!seen_values_) throw EngineError(origin_ + ": missing \"values\" (" + end + ")");
        if (!complete_) {
            // Files from before the mark: nothing says whether the upload that wrote them finished.
            if (!out_.missing.empty()) throw EngineError(origin_ + ": lists missing entries but has no \"complete\" mark (" + end + ")");
            out_.warnings.push_back(origin_ + ": the file does not say whether its upload completed (written by an older "
                                              "version); its values are taken as they are");
        } else if (*complete_ && !out_.missing.empty()) {
            throw EngineError(origin_ + ": \"complete\" is true but " + std::to_string(out_.missing.size()) +
                              " entries are listed as missing (" + end + ")");
        } else if (!*complete_ && out_.missing.empty()) {
            throw EngineError(origin_ + ": \"complete\" is false but no entry is listed as missing (" + end + ")");
        }
        if (field_warnings_ > kListedWarnings)
            out_.warnings.push_back(origin_ + ": " + std::to_string(field_warnings_ - kListedWarnings) + " more fields ignored");
        if (options_.is_known_name) warn_unknown_names();
    }

    void warn_unknown_names() {
        constexpr std::size_t kListed = kListedWarnings;
        std::size_t unknown = 0;
        auto check = [&](const std::string& name, const char* where) {
            if (options_.is_known_name(name)) return;
            if (++unknown <= kListed)
                out_.warnings.push_back(origin_ + ": " + shorten(name) + " (in \"" + where +
                                        "\") is not known to the device description; it is ignored");
        };
        for (const auto& [name, v] : out_.values) check(name, "values");
        for (const std::string& name : out_.missing) check(name, "missing");
        if (unknown > kListed)
            out_.warnings.push_back(origin_ + ": " + std::to_string(unknown - kListed) + " more entries are not known to the device description");
    }

    std::string_view text_;
    std::string origin_;
    const DataSetReadOptions& options_;
    const char* seen_;
    std::vector<Frame> stack_;
    PendingEntry pending_;
    std::unordered_set<std::string> entry_names_;
    std::optional<Fault> fault_;
    std::string syntax_;  // why the JSON parser stopped
    bool root_is_object_ = false;
    std::string format_;
    std::int64_t version_ = 0;
    std::optional<bool> complete_;
    int seen_device_ = 0;  // bits: manufacturer_id, device_type, device_revision, the object itself
    bool seen_values_ = false;
    std::size_t field_warnings_ = 0;
    Position counted_;
    DataSet out_;
};

}  // namespace

DataSet parse_data_set(std::string_view text, std::string_view origin, const DataSetReadOptions& options) {
    return Reader(text, origin, options).read();
}

}  // namespace ddc::runtime
