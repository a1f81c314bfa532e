/*
 * Implements the out-of-line members of the host's item objects and the value store. Each setter
 * logs its call through the shared HostState before it checks anything, so a rejected call is
 * still recorded before it throws. Variables read and write their values through the ValueStore
 * that HostState points to. When a variable is unbound or its value is unset, it falls back to a
 * default chosen by its type. The store keeps an optional slot per name, can note reads and the
 * prior value of each write into attached journals, and undo rewinds a journal to a mark.
 */
#include "runtime/objects.h"

#include <algorithm>

#include "runtime/value_store.h"

namespace ddc::runtime {

namespace {
// Accepts indices in [0, count): with count 2, the values 0 and 1 pass, while -1 and 2 throw
// HostError with kErrInvalidArg and `where` as the location.
void check_index(std::int32_t i, std::int32_t count, const char* where) {
    if (i < 0 || i >= count) throw HostError(kErrInvalidArg, where, "index out of range");
}
}  // namespace

void ClassFlagsImpl::Bit(std::int32_t i, Bool16 v) {
    // The call is logged before the range check, so an out-of-range index shows in the log and
    // then throws; owner_ serves as both the log name and the error location.
    st_->log.call(owner_, i, v);
    check_index(i, kCount, owner_);
    bits_[static_cast<std::size_t>(i)] = v;
}

void OutputClassImpl::Flag(std::int32_t i, Bool16 v) {
    st_->log.call("OutputClass.Flag", i, v);
    check_index(i, 2, "OutputClass.Flag");
    flags_[static_cast<std::size_t>(i)] = v;
}

void StatusClassImpl::Bit(std::int32_t i, Bool16 v) {
    st_->log.call("StatusClass.Bit", i, v);
    check_index(i, 32, "StatusClass.Bit");
    bits_[static_cast<std::size_t>(i)] = v;
}

void VarTypeImpl::SetMinValue(std::int32_t i, const Variant& v) {
    st_->log.call("VarType.MinValue", i, v);
    // Only index 0 is accepted, since there is a single min_ slot.
    check_index(i, 1, "VarType.MinValue");
    min_ = v;
}

void VarTypeImpl::SetMaxValue(std::int32_t i, const Variant& v) {
    st_->log.call("VarType.MaxValue", i, v);
    check_index(i, 1, "VarType.MaxValue");
    max_ = v;
}

// Linear search over a vector of (value, object) pairs; it returns end() when no pair carries
// `value`.
template <class Vec>
static auto find_value(Vec& v, std::int32_t value) {
    return std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.first == value; });
}

Ref<EnumValue> VarTypeImpl::GetEnumValue(std::int32_t value) const {
    auto it = find_value(enums_, value);
    return it == enums_.end() ? Ref<EnumValue>() : it->second;
}

// An existing value has its object replaced in place, and a new value is appended. The vector
// therefore keeps the order in which each value was first set and never holds one value twice.
void VarTypeImpl::SetEnumValue(std::int32_t value, EnumValue* e) {
    st_->log.call("VarType.EnumValue", value, e);
    auto it = find_value(enums_, value);
    if (it != enums_.end()) it->second = e;
    else enums_.emplace_back(value, e);
}

Ref<BitEnumValue> VarTypeImpl::GetBitEnumValue(std::int32_t value) const {
    auto it = find_value(bit_enums_, value);
    return it == bit_enums_.end() ? Ref<BitEnumValue>() : it->second;
}

void VarTypeImpl::SetBitEnumValue(std::int32_t value, BitEnumValue* e) {
    st_->log.call("VarType.BitEnumValue", value, e);
    auto it = find_value(bit_enums_, value);
    if (it != bit_enums_.end()) it->second = e;
    else bit_enums_.emplace_back(value, e);
}

std::vector<Ref<EnumValue>> VarTypeImpl::EnumValues() const {
    std::vector<Ref<EnumValue>> out;
    // The objects come out in first-set order, and the keys are dropped.
    for (const auto& [v, e] : enums_) out.push_back(e);
    return out;
}

std::vector<Ref<BitEnumValue>> VarTypeImpl::BitEnumValues() const {
    std::vector<Ref<BitEnumValue>> out;
    for (const auto& [v, e] : bit_enums_) out.push_back(e);
    return out;
}

VariableImpl::VariableImpl(HostState* st) : ItemImpl(st) {}

// Every variable has a class set and a type descriptor from the start; they are made when first
// asked for, since most variables get a new descriptor from their builder anyway.
Ref<ClassFlags> VariableImpl::Class() {
    st_->log.call("Variable.Class");
    Attributes& a = attrs();
    if (!a.class_flags) a.class_flags = new ClassFlagsImpl(st_, "ClassFlags.Bit");
    return a.class_flags;
}

Ref<VarType> VariableImpl::Type() {
    st_->log.call("Variable.Type");
    Attributes& a = attrs();
    if (!a.type) a.type = new VarTypeImpl(st_);
    return a.type;
}

void VariableImpl::Handling(std::int32_t i, Bool16 v) {
    st_->log.call("Variable.Handling", i, v);
    check_index(i, 2, "Variable.Handling");
    Attributes& a = attrs();
    a.handling_touched = true;
    a.handling[static_cast<std::size_t>(i)] = v;
}

Bool16 VariableImpl::GetHandling(std::int32_t i) const {
    // Indices other than 0 and 1 read as kFalse instead of throwing; before any attribute block
    // exists, both entries read kTrue.
    if (i != 0 && i != 1) return kFalse;
    return a_ ? a_->handling[static_cast<std::size_t>(i)] : kTrue;
}

Variant VariableImpl::Value() const {
    st_->log.call("Variable.Value");
    // The descriptor is only read here, never created. A variable whose Type() was never asked for
    // is therefore defaulted as for a null type, which gives i4 zero.
    const VarType* type = a_ ? a_->type.get() : nullptr;
    if (!ref_ || st_->values == nullptr) return ValueStore::default_for(type);
    std::string scratch;
    return st_->values->get(ref_name(*ref_, scratch), type);
}

void VariableImpl::SetValue(const Variant& v) {
    // Unlike Value, a write with no binding or no store throws kErrFail instead of being dropped.
    if (!ref_ || st_->values == nullptr) throw HostError(kErrFail, "Variable.Value", "variable is not bound");
    std::string scratch;
    st_->values->set(ref_name(*ref_, scratch), v);
}

void MenuItemImpl::Qualifier(std::int32_t code, Bool16 v) {
    st_->log.call("MenuItem.Qualifier", code, v);
    // Any code is accepted and a repeated code overwrites the earlier value; GetQualifier reads
    // kFalse for codes never set.
    qualifiers_[code] = v;
}

Bool16 MenuItemImpl::GetQualifier(std::int32_t code) const {
    auto it = qualifiers_.find(code);
    return it == qualifiers_.end() ? kFalse : it->second;
}

void MethodClassFlagsImpl::Set(std::int32_t& i, Bool16 v) {
    st_->log.call("MethodClassFlags.Set", i, v);
    check_index(i, kCount, "MethodClassFlags.Set");
    // touched_ is raised only after the index has passed the check, so a rejected Set leaves it
    // unchanged.
    touched_ = true;
    bits_[static_cast<std::size_t>(i)] = v;
}

void KeyedCollectionImpl::Add(const Str& key, const Variant& v) {
    // Keys are compared one at a time. A duplicate throws before anything is stored, so each key
    // appears once, in insertion order.
    for (auto& [k, val] : items_)
        if (k == key) throw HostError(kErrInvalidArg, "Collection.Add", "key already present");
    items_.emplace_back(key, v);
}

Variant KeyedCollectionImpl::Item(const Str& key) const {
    for (const auto& [k, v] : items_)
        if (k == key) return v;
    throw HostError(kErrInvalidArg, "Collection.Item", "no item with that key");
}

Variant ValueStore::default_for(const VarType* type) {
    // Without a descriptor, and for every kind not listed below, the default is i4 zero.
    if (type == nullptr) return Variant::i4(0);
    switch (type->Kind()) {
        case 0: return Variant::r4(0.0f);  // FLOAT
        case 8:                            // PACKED_ASCII
        case 9:                            // ASCII
        case 11: return Variant::str({});  // DATE, kept as text by this host
        default: return Variant::i4(0);
    }
}

Variant ValueStore::get(std::string_view name, const VarType* type) const {
    // When a read journal is attached, every name asked for is recorded, whether it is found or
    // not.
    if (reads_ != nullptr) reads_->emplace_back(name);
    auto it = values_.find(name);
    // A name never set and a name whose slot was emptied by erase both yield the type's default.
    return it == values_.end() || !it->second ? default_for(type) : *it->second;
}

void ValueStore::set(std::string_view name, const Variant& v) {
    auto it = values_.find(name);
    // The prior slot is journalled before the write. For a new name it is nullopt, and for an
    // erased name it is the empty slot, so undo knows what to put back.
    if (writes_ != nullptr) writes_->emplace_back(std::string(name), it == values_.end() ? std::nullopt : it->second);
    if (it != values_.end()) it->second = v;
    else values_.emplace(std::string(name), v);
}

void ValueStore::undo(Journal& journal, std::size_t mark) {
    Journal* const keep = std::exchange(writes_, nullptr);
    // Entries past `mark` are undone newest first. For example, with `a` absent, set a=1 journals
    // (a, nullopt) and set a=2 journals (a, 1). Undo to 0 first restores 1, then stores nullopt,
    // leaving an empty slot that reads as the default.
    while (journal.size() > mark) {
        auto& [name, old] = journal.back();
        if (auto it = values_.find(name); it != values_.end()) it->second = std::move(old);
        else if (old) values_.emplace(name, std::move(old));
        journal.pop_back();
    }
    writes_ = keep;
}

void ValueStore::erase(std::string_view name) {
    auto it = values_.find(name);
    // The slot is emptied rather than removed, so the name stays in the map and later reads return
    // the default.
    if (it != values_.end()) it->second.reset();
}

}  // namespace ddc::runtime
