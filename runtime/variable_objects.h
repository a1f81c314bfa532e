// The reference host's variable objects: the variable, its type descriptor and their entries.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/object_base.h"

namespace ddc::runtime {

// Keeps kCount flag bits, all kFalse at construction. GetBit answers kFalse for any index outside
// 0 to kCount-1 instead of reading past the array, so callers may ask about any index.
class ClassFlagsImpl final : public ClassFlags {
public:
    // Only the pointers are kept, so the host state and the owner text must outlive this object.
    ClassFlagsImpl(HostState* st, const char* owner) : st_(st), owner_(owner) {}
    void Bit(std::int32_t i, Bool16 v) override;
    Bool16 GetBit(std::int32_t i) const override { return i >= 0 && i < kCount ? bits_[i] : kFalse; }

private:
    HostState* st_;
    const char* owner_;
    std::array<Bool16, kCount> bits_{};
};

// One output class: a kind code and two flags. SetKind records the call and its argument in the
// host state's log before storing, so the log keeps the order in which builders called.
class OutputClassImpl final : public OutputClass {
public:
    explicit OutputClassImpl(HostState* st) : st_(st) {}
    void SetKind(std::int32_t k) override { st_->log.call("OutputClass.Kind", k); kind_ = k; }
    void Flag(std::int32_t i, Bool16 v) override;
    std::int32_t GetKind() const override { return kind_; }
    // Only flags 0 and 1 exist; any other index reads as kFalse.
    Bool16 GetFlag(std::int32_t i) const override { return i == 0 || i == 1 ? flags_[i] : kFalse; }

private:
    HostState* st_;
    std::int32_t kind_ = 0;
    std::array<Bool16, 2> flags_{};
};

// Add records the call in the host log, then hands the object to ListImpl's add with false as its
// second argument.
class OutputClassListImpl final : public ListImpl<OutputClassList, OutputClass> {
public:
    explicit OutputClassListImpl(HostState* st) : st_(st) {}
    void Add(OutputClass* o) override { st_->log.call("OutputClassList.Add", o); add(o, false); }

private:
    HostState* st_;
};

// A status class: 32 bits and a list of output classes, with GetBit answering kFalse outside 0 to
// 31. SetOutputClasses replaces the list as a whole after the call is logged.
class StatusClassImpl final : public StatusClass {
public:
    explicit StatusClassImpl(HostState* st) : st_(st) {}
    Ref<OutputClassList> OutputClasses() const override { return list_; }
    void SetOutputClasses(OutputClassList* l) override { st_->log.call("StatusClass.OutputClasses", l); list_ = l; }
    void Bit(std::int32_t i, Bool16 v) override;
    Bool16 GetBit(std::int32_t i) const override { return i >= 0 && i < 32 ? bits_[i] : kFalse; }

private:
    HostState* st_;
    Ref<OutputClassList> list_;
    std::array<Bool16, 32> bits_{};
};

// An enumeration entry: a value with its description and help text. Each setter logs the call with
// its argument before storing. Each getter returns what was last stored, or 0 or an empty Str
// before any set.
class EnumValueImpl final : public EnumValue {
public:
    explicit EnumValueImpl(HostState* st) : st_(st) {}
    void SetValue(std::int32_t v) override { st_->log.call("EnumValue.Value", v); value_ = v; }
    std::int32_t Value() const override { return value_; }
    void SetDescription(const Str& s) override { st_->log.call("EnumValue.Description", s); desc_ = s; }
    Str Description() const override { return desc_; }
    void SetHelp(const Str& s) override { st_->log.call("EnumValue.Help", s); help_ = s; }
    Str Help() const override { return help_; }

private:
    HostState* st_;
    std::int32_t value_ = 0;
    Str desc_, help_;
};

// A bit-enumeration entry: like an enumeration entry, plus references to a functional class, a
// status class and actions. The references start empty, and each setter logs and then replaces its
// one field.
class BitEnumValueImpl final : public BitEnumValue {
public:
    explicit BitEnumValueImpl(HostState* st) : st_(st) {}
    void SetValue(std::int32_t v) override { st_->log.call("BitEnumValue.Value", v); value_ = v; }
    std::int32_t Value() const override { return value_; }
    void SetDescription(const Str& s) override { st_->log.call("BitEnumValue.Description", s); desc_ = s; }
    Str Description() const override { return desc_; }
    void SetHelp(const Str& s) override { st_->log.call("BitEnumValue.Help", s); help_ = s; }
    Str Help() const override { return help_; }
    void SetFunctionalClass(ClassFlags* c) override { st_->log.call("BitEnumValue.FunctionalClass", c); fc_ = c; }
    Ref<ClassFlags> FunctionalClass() const override { return fc_; }
    void SetStatusClass(StatusClass* c) override { st_->log.call("BitEnumValue.StatusClass", c); sc_ = c; }
    Ref<StatusClass> GetStatusClass() const override { return sc_; }
    void SetActions(ItemRef* r) override { st_->log.call("BitEnumValue.Actions", r); actions_ = r; }
    Ref<ItemRef> Actions() const override { return actions_; }

private:
    HostState* st_;
    std::int32_t value_ = 0;
    Str desc_, help_;
    Ref<ClassFlags> fc_;
    Ref<StatusClass> sc_;
    Ref<ItemRef> actions_;
};

// A variable's type descriptor. Optional fields let HasSize, HasOption, HasDisplayFormat,
// HasEditFormat and the two upper-bound checks tell a value never set from one set to 0 or empty;
// the plain getters fall back to 0 or an empty Str. Enumeration entries are kept as pairs of value
// and entry, in vectors.
class VarTypeImpl final : public VarType {
public:
    explicit VarTypeImpl(HostState* st) : st_(st) {}
    void SetKind(std::int32_t k) override { st_->log.call("VarType.Kind", k); kind_ = k; }
    void SetSize(std::int16_t s) override { st_->log.call("VarType.Size", s); size_ = s; }
    void SetOption(std::int16_t o) override { st_->log.call("VarType.Option", o); option_ = o; }
    void SetMinValue(std::int32_t i, const Variant& v) override;
    void SetMaxValue(std::int32_t i, const Variant& v) override;
    void SetScalingFactor(const Variant& v) override { st_->log.call("VarType.ScalingFactor", v); scaling_ = v; }
    void SetDisplayFormat(const Str& s) override { st_->log.call("VarType.DisplayFormat", s); display_ = s; }
    void SetEditFormat(const Str& s) override { st_->log.call("VarType.EditFormat", s); edit_ = s; }
    void SetEnumUpperBound(std::int32_t v) override { st_->log.call("VarType.EnumUpperBound", v); enum_ub_ = v; }
    void SetBitEnumUpperBound(std::int32_t v) override {
        st_->log.call("VarType.BitEnumUpperBound", v);
        bit_enum_ub_ = v;
    }
    Ref<EnumValue> GetEnumValue(std::int32_t value) const override;
    void SetEnumValue(std::int32_t value, EnumValue* e) override;
    Ref<BitEnumValue> GetBitEnumValue(std::int32_t value) const override;
    void SetBitEnumValue(std::int32_t value, BitEnumValue* e) override;

    std::int32_t Kind() const override { return kind_; }
    bool HasSize() const override { return size_.has_value(); }
    std::int16_t Size() const override { return size_.value_or(0); }
    bool HasOption() const override { return option_.has_value(); }
    std::int16_t Option() const override { return option_.value_or(0); }
    // Only range index 0 is held; any other index reads as an empty Variant.
    Variant MinValue(std::int32_t i) const override { return i == 0 ? min_ : Variant{}; }
    Variant MaxValue(std::int32_t i) const override { return i == 0 ? max_ : Variant{}; }
    Variant ScalingFactor() const override { return scaling_; }
    bool HasDisplayFormat() const override { return display_.has_value(); }
    Str DisplayFormat() const override { return display_.value_or(Str{}); }
    bool HasEditFormat() const override { return edit_.has_value(); }
    Str EditFormat() const override { return edit_.value_or(Str{}); }
    bool HasEnumUpperBound() const override { return enum_ub_.has_value(); }
    std::int32_t EnumUpperBound() const override { return enum_ub_.value_or(0); }
    bool HasBitEnumUpperBound() const override { return bit_enum_ub_.has_value(); }
    std::int32_t BitEnumUpperBound() const override { return bit_enum_ub_.value_or(0); }
    std::vector<Ref<EnumValue>> EnumValues() const override;
    std::vector<Ref<BitEnumValue>> BitEnumValues() const override;

private:
    HostState* st_;
    std::int32_t kind_ = 0;
    std::optional<std::int16_t> size_, option_;
    Variant min_, max_, scaling_;
    std::optional<Str> display_, edit_;
    std::optional<std::int32_t> enum_ub_, bit_enum_ub_;
    std::vector<std::pair<std::int32_t, Ref<EnumValue>>> enums_;
    std::vector<std::pair<std::int32_t, Ref<BitEnumValue>>> bit_enums_;
};

// A DD variable. Setters log the call, then write into an Attributes made on first use. Const
// getters test a_ and answer host defaults when nothing was set, so reading never creates it;
// Valid and both handling entries start as kTrue.
class VariableImpl final : public ItemImpl<Variable> {
public:
    explicit VariableImpl(HostState* st);
    // Logs the reference, then binds it through ItemImpl's bind.
    void SetRef(ItemRef* r) override { st_->log.call("Variable.SetRef", r); bind(r); }
    Ref<ClassFlags> Class() override;
    void SetConstantUnit(const Str& s) override { st_->log.call("Variable.ConstantUnit", s); attrs().unit = s; }
    void SetHelp(const Str& s) override { st_->log.call("Variable.Help", s); attrs().help = s; }
    void SetLabel(const Str& s) override { st_->log.call("Variable.Label", s); attrs().label = s; }
    void SetPostEditActions(ItemRefList* l, std::int32_t a, std::int32_t b) override {
        set_actions(ActionList::PostEdit, "Variable.SetPostEditActions", l, a, b);
    }
    void SetPreReadActions(ItemRefList* l, std::int32_t a, std::int32_t b) override {
        set_actions(ActionList::PreRead, "Variable.SetPreReadActions", l, a, b);
    }
    void SetPostReadActions(ItemRefList* l, std::int32_t a, std::int32_t b) override {
        set_actions(ActionList::PostRead, "Variable.SetPostReadActions", l, a, b);
    }
    void SetPreWriteActions(ItemRefList* l, std::int32_t a, std::int32_t b) override {
        set_actions(ActionList::PreWrite, "Variable.SetPreWriteActions", l, a, b);
    }
    void SetPostWriteActions(ItemRefList* l, std::int32_t a, std::int32_t b) override {
        set_actions(ActionList::PostWrite, "Variable.SetPostWriteActions", l, a, b);
    }
    Ref<VarType> Type() override;
    void SetType(VarType* t) override { st_->log.call("Variable.SetType", t); attrs().type = t; }
    // Valid is kTrue until set; HasValid tells an explicit kTrue from that default.
    Bool16 Valid() const override { return a_ ? a_->valid.value_or(kTrue) : kTrue; }
    void SetValid(Bool16 v) override { st_->log.call("Variable.Valid", v); attrs().valid = v; }
    void Handling(std::int32_t i, Bool16 v) override;
    Variant Value() const override;

    bool HasValid() const override { return a_ && a_->valid.has_value(); }
    bool HasLabel() const override { return a_ && a_->label.has_value(); }
    Str Label() const override { return a_ ? a_->label.value_or(Str{}) : Str{}; }
    bool HasHelp() const override { return a_ && a_->help.has_value(); }
    Str Help() const override { return a_ ? a_->help.value_or(Str{}) : Str{}; }
    bool HasConstantUnit() const override { return a_ && a_->unit.has_value(); }
    Str ConstantUnit() const override { return a_ ? a_->unit.value_or(Str{}) : Str{}; }
    bool HandlingTouched() const override { return a_ && a_->handling_touched; }
    Bool16 GetHandling(std::int32_t i) const override;
    // One list per ActionList value, cast to an index. The answer is an empty Ref when the
    // variable has no attributes or that list was never set.
    Ref<ItemRefList> Actions(ActionList which) const override {
        return a_ ? a_->actions[static_cast<std::size_t>(which)] : Ref<ItemRefList>();
    }
    void SetValue(const Variant& v) override;

private:
    // Logs the list with both integers, but stores only the list, in the slot for `which`; a and b
    // are not kept.
    void set_actions(ActionList which, const char* what, ItemRefList* l, std::int32_t a, std::int32_t b) {
        st_->log.call(what, l, a, b);
        attrs().actions[static_cast<std::size_t>(which)] = l;
    }
    // What the builders set, made when the first of it is set or asked for: every variable is
    // registered at start-up, and most are never computed in a process.
    struct Attributes {
        Ref<ClassFlags> class_flags;
        Ref<VarType> type;
        // Optional, so the Has getters can tell an unset field from one set to its default.
        std::optional<Bool16> valid;
        std::optional<Str> label, help, unit;
        bool handling_touched = false;
        std::array<Bool16, 2> handling{kTrue, kTrue};  // host default: read and write
        // One slot for each of the five action lists, indexed by ActionList. The PostEdit,
        // PreRead, PostRead, PreWrite and PostWrite setters each write their own slot through
        // set_actions.
        std::array<Ref<ItemRefList>, 5> actions;
    };
    // Makes the attributes on first call and keeps them. Only non-const members can call it, so
    // const getters never allocate.
    Attributes& attrs() {
        if (!a_) a_ = std::make_unique<Attributes>();
        return *a_;
    }
    // Null until attrs() first runs; the getters treat null as all defaults.
    std::unique_ptr<Attributes> a_;
};

}  // namespace ddc::runtime
