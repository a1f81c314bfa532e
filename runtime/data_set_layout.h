// The layout of a data set file as data, for the reader: each kind of object the file holds (the
// root, the device identity, the description identity, the value lists, one entry) is a table of
// its members, saying what JSON kind each must have, where its value goes and what is said when
// it is of another kind; and one table of the value types an entry may carry ("vt").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/variant.h"
#include "runtime/data_set.h"

namespace ddc::runtime::data_set_layout {

// A plain JSON value as the parser hands it over.
struct Scalar {
    enum Kind { Null, Bool, Int, UInt, Float, String } kind = Null;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string s;

    bool is_integer() const { return kind == Int || kind == UInt; }
    bool is_number() const { return kind == Int || kind == UInt || kind == Float; }
    std::int64_t integer() const { return kind == Int ? i : static_cast<std::int64_t>(u); }
    double number() const { return kind == Int ? static_cast<double>(i) : kind == UInt ? static_cast<double>(u) : f; }
};

// An entry of "values", "missing" or "context" being read: its fields arrive in any order.
struct PendingEntry {
    std::string name;
    std::optional<std::string> vt;
    std::optional<Scalar> v;
    EntryText text;
};

// What the members read so far have given.
struct Reading {
    DataSet out;
    PendingEntry entry;
    std::string format;
    std::int64_t version = 0;
    std::optional<bool> complete;
};

// The kinds of object in the file; Skip is anything below a member that is not read.
enum class Ctx { Root, Device, Dd, Values, Missing, Context, Entry, MissingEntry, ContextEntry, Skip };

// What JSON kind a member must have.
enum class Want {
    Object,   // an object, read in the member's own context
    Any,      // any plain value
    String,
    Bool,
    Integer,  // an integer from 0 to Field::max
    Time,     // a string holding a UTC time
    Nothing,  // no plain value fits: Field::wrong is the fault
    Unused,   // the member is ignored: Field::wrong is the warning
};

// The texts below may hold {key} (the member's key), {max} (the field's largest value) and {entry}
// (the context's word and the entry's name: `value of parTemperature`).
struct Field {
    std::string_view key;  // empty: every key (the entry names of a list)
    Want want;
    std::string_view wrong = {};  // said when the value is not what is wanted
    void (*store)(Reading&, Scalar&) = nullptr;  // takes a plain value that is what is wanted
    Ctx child = Ctx::Skip;  // Object: the context of its members
    std::int64_t max = 0;   // Integer: the largest value
    bool required = false;  // the object is refused without it
    bool always = false;    // read even after a fault: it decides whether the file is a data set at all
};

// How the keys of a list (its entry names) are checked.
enum class Names {
    None,    // the keys are field names
    Own,     // non-empty and printable
    Shared,  // and unique across the lists that share one name space ("values" and "missing")
};

struct Layout {
    std::span<const Field> fields = {};
    std::string_view not_plain = {};  // the fault for an object or a list where a plain value belongs
    std::string_view word = {};       // how a message names an entry of (or in) this object
    Names names = Names::None;
    bool entry = false;         // the object is one entry, named by its key in the list
    bool warns_unknown = true;  // keys no field matches are warned about (and ignored)
};

const Layout& layout(Ctx ctx);
// The field that reads `key` in `layout`, or null.
const Field* find_field(const Layout& layout, std::string_view key);
// Whether the plain value `s` is what `field` wants.
bool fits(const Field& field, const Scalar& s);

// A value type of an entry: its word in the file, its variant type, the values it can hold.
struct ValueType {
    std::string_view word;
    host::VarEnum type;
    std::int64_t lo = 0, hi = 0;  // integers
    double limit = 0;             // floats: finite values this large or larger are out of range
};

const ValueType* find_value_type(std::string_view word);
// The value type a variant of `type` is written as, or null.
const ValueType* find_value_type(host::VarEnum type);
// The value `v` (absent when the entry has no "v") as a variant of type `t`, or nothing with `why`
// saying what is wrong ("is not a number").
std::optional<host::Variant> to_variant(const ValueType& t, const std::optional<Scalar>& v, std::string& why);

}  // namespace ddc::runtime::data_set_layout
