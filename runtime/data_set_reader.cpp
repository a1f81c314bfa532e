// Reading a data set: one streaming pass over the JSON text that builds the DataSet directly. No
// document tree is built, so neither deep nesting nor many keys can cost more than one pass (keys
// are checked for duplicates through hash sets), and the nesting depth is bounded anyway. Errors
// name the origin and the place: line and column for syntax, the JSON path for content. What each
// object may hold, and what is said when it holds something else, is data (data_set_layout.h): one
// handler, `member`, reads every member by its object's table.
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

#include "runtime/data_set.h"
#include "runtime/data_set_layout.h"
#include "runtime/data_set_text.h"

namespace ddc::runtime {

namespace {

using namespace data_set_layout;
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
            throw SessionError(origin_ + ": is too large (" + std::to_string(text_.size()) + " bytes; at most " +
                              std::to_string(kMaxDataSetBytes) + ")");
        const char* begin = text_.data();
        const bool ok = Json::sax_parse(CountingIterator(begin, &seen_), CountingIterator(begin + text_.size(), &seen_), this);
        if (!ok) throw SessionError(origin_ + ": " + syntax_);
        finish();
        return std::move(got_.out);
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
    // Where the member being read starts: what a message about it points at; past the root object, the
    // end of the file.
    std::size_t here() const { return stack_.empty() ? text_.size() : stack_.back().key_at; }

    // The first content fault is kept; reading goes on (without building) so that a file that is not a
    // data set at all, or not JSON, is reported as such rather than by its first odd member.
    void fault(const std::string& what, const std::string& json_path) {
        if (!fault_) fault_ = Fault{what, json_path, here()};
    }

    void warn(const std::string& what, const std::string& json_path) {
        if (++field_warnings_ > kListedWarnings) return;
        got_.out.warnings.push_back(origin_ + ": " + what + " (" + place(json_path, here()) + ")");
    }

    bool failed() const { return fault_.has_value(); }

    // A text of the layout with the member's key, its field's limit and the entry it is about filled in.
    std::string said(std::string_view text, const Layout& in, const std::string& key, const Field& field) const {
        std::string out;
        while (!text.empty()) {
            const std::size_t at = text.find('{');
            out += text.substr(0, at);
            if (at == std::string_view::npos) break;
            text.remove_prefix(at);
            if (text.starts_with("{key}")) {
                out += shorten(key);
                text.remove_prefix(5);
            } else if (text.starts_with("{max}")) {
                out += std::to_string(field.max);
                text.remove_prefix(5);
            } else if (text.starts_with("{entry}")) {
                out += std::string(in.word) + shorten(in.entry ? got_.entry.name : key);
                text.remove_prefix(7);
            } else {
                out += '{';
                text.remove_prefix(1);
            }
        }
        return out;
    }

    // ---- structure

    bool open(bool array) {
        if (static_cast<int>(stack_.size()) >= kMaxDataSetDepth)
            throw SessionError(origin_ + ": nested deeper than " + std::to_string(kMaxDataSetDepth) + " levels (" +
                              place(path(), offset()) + ")");
        Ctx ctx = Ctx::Skip;
        if (stack_.empty()) {
            root_is_object_ = !array;
            if (!array) ctx = Ctx::Root;
        } else if (Frame& parent = stack_.back(); parent.array) {
            parent.key = std::to_string(parent.items++);
            parent.key_at = offset() - 1;
        } else {
            ctx = member(parent, nullptr, array);
        }
        stack_.push_back(Frame{.ctx = ctx, .array = array, .keys = {}, .key = {}, .items = 0});
        if (layout(ctx).entry) got_.entry = PendingEntry{.name = stack_[stack_.size() - 2].key, .vt = {}, .v = {}, .text = {}};
        return true;
    }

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
        member(f, &s, false);
        return true;
    }

    // One member of the object `f` as its layout says: a plain value `s`, or (`s` null) an object or a
    // list. Returns the context the members of an object member are read in.
    Ctx member(const Frame& f, Scalar* s, bool list) {
        const Layout& in = layout(f.ctx);
        const Field* field = find_field(in, f.key);
        if (failed() && !(field && field->always)) return Ctx::Skip;
        if (!field) {
            if (in.warns_unknown) warn("unknown field \"" + shorten(f.key) + "\" ignored", path());
            return Ctx::Skip;
        }
        const std::string where = path();
        if (!name_ok(in.names, f.key, where)) return Ctx::Skip;
        if (field->want == Want::Object) {
            if (!s && !list) return field->child;
            fault(said(field->wrong, in, f.key, *field), where);
        } else if (!s) {
            fault(said(in.not_plain, in, f.key, *field), where);
        } else if (field->want == Want::Unused) {
            warn(said(field->wrong, in, f.key, *field), where);
        } else if (!fits(*field, *s)) {
            fault(said(field->wrong, in, f.key, *field), where);
        } else {
            field->store(got_, *s);
        }
        return Ctx::Skip;
    }

    bool name_ok(Names names, const std::string& name, const std::string& where) {
        if (names == Names::None) return true;
        if (name.empty()) {
            fault("an entry has an empty name", where);
            return false;
        }
        if (has_control_character(name)) {
            fault("the entry name \"" + shorten(printable(name)) + "\" holds control characters", where);
            return false;
        }
        // Names of "values" and "missing" share one name space: an entry has a value or is missing.
        if (names == Names::Shared && !entry_names_.insert(name).second) {
            fault("entry " + shorten(name) + " is both in \"values\" and in \"missing\"", where);
            return false;
        }
        return true;
    }

    bool close() {
        const Frame f = std::move(stack_.back());
        stack_.pop_back();
        if (failed()) return true;
        const Layout& closed = layout(f.ctx);
        for (const Field& field : closed.fields)
            if (field.required && !f.keys.contains(std::string(field.key))) {
                const std::string where = path();  // the closed object's own
                fault("missing \"" + (where.empty() ? "" : where + ".") + std::string(field.key) + "\"", where);
                return true;
            }
        if (closed.entry) entry_done(f.ctx, closed);
        return true;
    }

    // An entry read whole: its value (or its place in "missing") and its texts go to the data set. A
    // context value has no texts: its layout ignores them.
    void entry_done(Ctx ctx, const Layout& entry) {
        PendingEntry& e = got_.entry;
        if (ctx == Ctx::MissingEntry) got_.out.missing.push_back(e.name);
        else if (std::optional<Variant> v = entry_value(entry))
            (ctx == Ctx::ContextEntry ? got_.out.context : got_.out.values).emplace_back(e.name, std::move(*v));
        else return;
        if (!e.text.empty()) got_.out.texts[e.name] = std::move(e.text);
    }

    std::optional<Variant> entry_value(const Layout& entry) {
        const PendingEntry& e = got_.entry;
        std::string why;
        const ValueType* type = e.vt ? find_value_type(*e.vt) : nullptr;
        if (!e.vt) why = "has no \"vt\"";
        else if (!type) why = "has the unknown type \"" + shorten(*e.vt) + "\"";
        else if (auto v = to_variant(*type, e.v, why)) return v;
        fault(std::string(entry.word) + shorten(e.name) + " " + why, path());  // the path ends at the entry's name
        return std::nullopt;
    }

    // ---- the whole document

    void finish() {
        if (!root_is_object_ || got_.format != "ddc-data-set")
            throw SessionError(origin_ + ": not a data set (\"format\" is not \"ddc-data-set\")");
        if (got_.version != 1) throw SessionError(origin_ + ": unsupported data set version (this program reads version 1)");
        if (fault_) throw SessionError(origin_ + ": " + fault_->what + " (" + place(fault_->path, fault_->offset) + ")");
        const std::string end = place("", text_.size());
        DataSet& out = got_.out;
        if (!got_.complete) {
            // Files from before the mark: nothing says whether the upload that wrote them finished.
            if (!out.missing.empty()) throw SessionError(origin_ + ": lists missing entries but has no \"complete\" mark (" + end + ")");
            out.warnings.push_back(origin_ + ": the file does not say whether its upload completed (written by an older "
                                             "version); its values are taken as they are");
        } else if (*got_.complete && !out.missing.empty()) {
            throw SessionError(origin_ + ": \"complete\" is true but " + std::to_string(out.missing.size()) +
                              " entries are listed as missing (" + end + ")");
        } else if (!*got_.complete && out.missing.empty()) {
            throw SessionError(origin_ + ": \"complete\" is false but no entry is listed as missing (" + end + ")");
        }
        if (field_warnings_ > kListedWarnings)
            out.warnings.push_back(origin_ + ": " + std::to_string(field_warnings_ - kListedWarnings) + " more fields ignored");
        if (options_.is_known_name) warn_unknown_names();
    }

    void warn_unknown_names() {
        constexpr std::size_t kListed = kListedWarnings;
        std::size_t unknown = 0;
        auto check = [&](const std::string& name, const char* where) {
            if (options_.is_known_name(name)) return;
            if (++unknown <= kListed)
                got_.out.warnings.push_back(origin_ + ": " + shorten(name) + " (in \"" + where +
                                        "\") is not known to the device description; it is ignored");
        };
        for (const auto& [name, v] : got_.out.values) check(name, "values");
        for (const std::string& name : got_.out.missing) check(name, "missing");
        if (unknown > kListed)
            got_.out.warnings.push_back(origin_ + ": " + std::to_string(unknown - kListed) + " more entries are not known to the device description");
    }

    std::string_view text_;
    std::string origin_;
    const DataSetReadOptions& options_;
    const char* seen_;
    std::vector<Frame> stack_;
    std::unordered_set<std::string> entry_names_;
    std::optional<Fault> fault_;
    std::string syntax_;  // why the JSON parser stopped
    bool root_is_object_ = false;
    std::size_t field_warnings_ = 0;
    Position counted_;
    Reading got_;
};

}  // namespace

DataSet parse_data_set(std::string_view text, std::string_view origin, const DataSetReadOptions& options) {
    return Reader(text, origin, options).read();
}

}  // namespace ddc::runtime
