// The reference host's item objects: they keep every attribute the module sets and log each call.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"
#include "runtime/call_log.h"

namespace ddc::runtime {

using namespace ddc::host;

class ValueStore;

// What every object of one host shares: the call log and the value store.
struct HostState {
    CallLog log;
    ValueStore* values = nullptr;
};

class ItemRefImpl final : public ItemRef {
public:
    explicit ItemRefImpl(HostState* st) : st_(st) {}
    void Init(const Str& name, std::int32_t kind) override {
        st_->log.call("ItemRef.Init", name, kind);
        name_ = name;
        name_u8_.reset();
        kind_ = kind;
    }
    Str Name() const override { return name_; }
    std::int32_t Kind() const override { return kind_; }
    const Str& name16() const { return name_; }
    // The name as the value store keys it, converted on first use (most refs are never looked up).
    const std::string& name_u8() const {
        if (!name_u8_) name_u8_ = u8(name_);
        return *name_u8_;
    }

private:
    HostState* st_;
    Str name_;
    mutable std::optional<std::string> name_u8_;
    std::int32_t kind_ = -1;
};

// The UTF-8 name of any ItemRef: this host's own refs carry it ready, others are converted.
inline std::string_view ref_name(const ItemRef& ref, std::string& scratch) {
    if (auto* own = dynamic_cast<const ItemRefImpl*>(&ref)) return own->name_u8();
    scratch = u8(ref.Name());
    return scratch;
}

// The UTF-16 name of any ItemRef without copying when it is this host's own.
inline StrView ref_name16(const ItemRef& ref, Str& scratch) {
    if (auto* own = dynamic_cast<const ItemRefImpl*>(&ref)) return own->name16();
    scratch = ref.Name();
    return scratch;
}

// An ordered list of owned objects; `front` additions go before the others.
template <class Base, class T>
class ListImpl : public Base {
public:
    std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
    Ref<T> Item(std::int32_t i) const override {
        if (i < 0 || i >= Count()) throw HostError(kErrInvalidArg, "List.Item", "list index out of range");
        return items_[static_cast<std::size_t>(i)];
    }
    const std::vector<Ref<T>>& items() const { return items_; }

protected:
    void add(T* item, bool front) {
        if (front) items_.insert(items_.begin(), Ref<T>(item));
        else items_.emplace_back(item);
    }

private:
    std::vector<Ref<T>> items_;
};

class ItemRefListImpl final : public ListImpl<ItemRefList, ItemRef> {
public:
    explicit ItemRefListImpl(HostState* st) : st_(st) {}
    void Add(ItemRef* r) override {
        st_->log.call("ItemRefList.Add", r);
        add(r, false);
    }

private:
    HostState* st_;
};

class HandleImpl;

// Common part of the registered item classes.
template <class Base>
class ItemImpl : public Base {
public:
    explicit ItemImpl(HostState* st) : st_(st) {}
    Ref<ItemHandle> Handle() override;
    Ref<ItemRef> GetRef() const override { return ref_; }

protected:
    void bind(ItemRef* r) { ref_ = Ref<ItemRef>(r); }
    HostState* st_;
    Ref<ItemRef> ref_;
};

class ClassFlagsImpl final : public ClassFlags {
public:
    ClassFlagsImpl(HostState* st, const char* owner) : st_(st), owner_(owner) {}
    void Bit(std::int32_t i, Bool16 v) override;
    Bool16 GetBit(std::int32_t i) const override { return i >= 0 && i < kCount ? bits_[i] : kFalse; }

private:
    HostState* st_;
    const char* owner_;
    std::array<Bool16, kCount> bits_{};
};

class OutputClassImpl final : public OutputClass {
public:
    explicit OutputClassImpl(HostState* st) : st_(st) {}
    void SetKind(std::int32_t k) override { st_->log.call("OutputClass.Kind", k); kind_ = k; }
    void Flag(std::int32_t i, Bool16 v) override;
    std::int32_t GetKind() const override { return kind_; }
    Bool16 GetFlag(std::int32_t i) const override { return i == 0 || i == 1 ? flags_[i] : kFalse; }

private:
    HostState* st_;
    std::int32_t kind_ = 0;
    std::array<Bool16, 2> flags_{};
};

class OutputClassListImpl final : public ListImpl<OutputClassList, OutputClass> {
public:
    explicit OutputClassListImpl(HostState* st) : st_(st) {}
    void Add(OutputClass* o) override { st_->log.call("OutputClassList.Add", o); add(o, false); }

private:
    HostState* st_;
};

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

class VariableImpl final : public ItemImpl<Variable> {
public:
    explicit VariableImpl(HostState* st);
    void SetRef(ItemRef* r) override { st_->log.call("Variable.SetRef", r); bind(r); }
    Ref<ClassFlags> Class() override;
    void SetConstantUnit(const Str& s) override { st_->log.call("Variable.ConstantUnit", s); unit_ = s; }
    void SetHelp(const Str& s) override { st_->log.call("Variable.Help", s); help_ = s; }
    void SetLabel(const Str& s) override { st_->log.call("Variable.Label", s); label_ = s; }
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
    void SetType(VarType* t) override { st_->log.call("Variable.SetType", t); type_ = t; }
    Bool16 Valid() const override { return valid_.value_or(kTrue); }
    void SetValid(Bool16 v) override { st_->log.call("Variable.Valid", v); valid_ = v; }
    void Handling(std::int32_t i, Bool16 v) override;
    Variant Value() const override;

    bool HasValid() const override { return valid_.has_value(); }
    bool HasLabel() const override { return label_.has_value(); }
    Str Label() const override { return label_.value_or(Str{}); }
    bool HasHelp() const override { return help_.has_value(); }
    Str Help() const override { return help_.value_or(Str{}); }
    bool HasConstantUnit() const override { return unit_.has_value(); }
    Str ConstantUnit() const override { return unit_.value_or(Str{}); }
    bool HandlingTouched() const override { return handling_touched_; }
    Bool16 GetHandling(std::int32_t i) const override;
    Ref<ItemRefList> Actions(ActionList which) const override { return actions_[static_cast<std::size_t>(which)]; }
    void SetValue(const Variant& v) override;

private:
    void set_actions(ActionList which, const char* what, ItemRefList* l, std::int32_t a, std::int32_t b) {
        st_->log.call(what, l, a, b);
        actions_[static_cast<std::size_t>(which)] = l;
    }
    Ref<ClassFlags> class_;
    Ref<VarType> type_;
    std::optional<Bool16> valid_;
    std::optional<Str> label_, help_, unit_;
    bool handling_touched_ = false;
    std::array<Bool16, 2> handling_{kTrue, kTrue};  // host default: read and write
    std::array<Ref<ItemRefList>, 5> actions_;
};

// ---------------------------------------------------------------- commands

class DataItemImpl final : public DataItem {
public:
    explicit DataItemImpl(HostState* st) : st_(st) {}
    void SetKind(std::int32_t k) override { st_->log.call("DataItem.Kind", k); kind_ = k; }
    void SetValue(const Variant& v) override { st_->log.call("DataItem.Value", v); value_ = v; }
    void SetRef(ItemRef* r) override { st_->log.call("DataItem.Ref", r); ref_ = r; }
    void SetMask(std::int32_t m) override { st_->log.call("DataItem.Mask", m); mask_ = m; }
    void SetInfo(Bool16 v) override { st_->log.call("DataItem.Info", v); info_ = v; }
    void SetIndex(Bool16 v) override { st_->log.call("DataItem.Index", v); index_ = v; }
    std::int32_t Kind() const override { return kind_; }
    Variant Value() const override { return value_; }
    Ref<ItemRef> GetRef() const override { return ref_; }
    std::int32_t Mask() const override { return mask_; }
    Bool16 Info() const override { return info_; }
    Bool16 Index() const override { return index_; }

private:
    HostState* st_;
    std::int32_t kind_ = 0, mask_ = 0;
    Variant value_;
    Ref<ItemRef> ref_;
    Bool16 info_ = kFalse, index_ = kFalse;
};

class DataItemListImpl final : public ListImpl<DataItemList, DataItem> {
public:
    explicit DataItemListImpl(HostState* st) : st_(st) {}
    void Add(DataItem* d, std::int32_t pos, std::int32_t r) override {
        st_->log.call("DataItemList.Add", d, pos, r);
        add(d, pos == 1);
    }

private:
    HostState* st_;
};

class TransactionImpl final : public Transaction {
public:
    explicit TransactionImpl(HostState* st) : st_(st) {}
    void SetNumber(std::int32_t n) override { st_->log.call("Transaction.Number", n); number_ = n; }
    std::int32_t Number() const override { return number_; }
    void SetRequest(DataItemList* l) override { st_->log.call("Transaction.Request", l); request_ = l; }
    Ref<DataItemList> Request() const override { return request_; }
    void SetReply(DataItemList* l) override { st_->log.call("Transaction.Reply", l); reply_ = l; }
    Ref<DataItemList> Reply() const override { return reply_; }

private:
    HostState* st_;
    std::int32_t number_ = 0;
    Ref<DataItemList> request_, reply_;
};

class TransactionListImpl final : public ListImpl<TransactionList, Transaction> {
public:
    explicit TransactionListImpl(HostState* st) : st_(st) {}
    void Add(Transaction* t) override { st_->log.call("TransactionList.Add", t); add(t, false); }

private:
    HostState* st_;
};

class ResponseCodeImpl final : public ResponseCode {
public:
    explicit ResponseCodeImpl(HostState* st) : st_(st) {}
    void SetValue(std::int32_t v) override { st_->log.call("ResponseCode.Value", v); value_ = v; }
    void SetType(std::int32_t t) override { st_->log.call("ResponseCode.Type", t); type_ = t; }
    void SetDescription(const Str& s) override { st_->log.call("ResponseCode.Description", s); desc_ = s; }
    void SetHelp(const Str& s) override { st_->log.call("ResponseCode.Help", s); help_ = s; }
    std::int32_t Value() const override { return value_; }
    std::int32_t Type() const override { return type_; }
    Str Description() const override { return desc_; }
    Str Help() const override { return help_; }

private:
    HostState* st_;
    std::int32_t value_ = 0, type_ = 0;
    Str desc_, help_;
};

class ResponseCodeListImpl final : public ListImpl<ResponseCodeList, ResponseCode> {
public:
    explicit ResponseCodeListImpl(HostState* st) : st_(st) {}
    void Add(ResponseCode* r) override { st_->log.call("ResponseCodeList.Add", r); add(r, false); }

private:
    HostState* st_;
};

class CommandImpl final : public ItemImpl<Command> {
public:
    explicit CommandImpl(HostState* st) : ItemImpl(st), transactions_(new TransactionListImpl(st)) {}
    void SetRef(ItemRef* r, std::int32_t a, std::int32_t b) override { st_->log.call("Command.SetRef", r, a, b); bind(r); }
    void SetNumber(std::int32_t n) override { st_->log.call("Command.Number", n); number_ = n; }
    void SetOperation(std::int32_t o) override { st_->log.call("Command.Operation", o); operation_ = o; }
    Ref<TransactionList> Transactions() override { st_->log.call("Command.Transactions"); return transactions_; }
    void SetResponseCodes(ResponseCodeList* l) override { st_->log.call("Command.ResponseCodes", l); codes_ = l; }
    Ref<ResponseCodeList> ResponseCodes() const override { return codes_; }
    bool HasNumber() const override { return number_.has_value(); }
    std::int32_t Number() const override { return number_.value_or(-1); }
    std::int32_t Operation() const override { return operation_; }

private:
    std::optional<std::int32_t> number_;
    std::int32_t operation_ = 0;
    Ref<TransactionList> transactions_;
    Ref<ResponseCodeList> codes_;
};

// ---------------------------------------------------------------- collections, arrays, relations

class MemberImpl final : public Member {
public:
    explicit MemberImpl(HostState* st) : st_(st) {}
    void SetName(const Str& s) override { st_->log.call("Member.Name", s); name_ = s; }
    void SetRef(ItemRef* r) override { st_->log.call("Member.Ref", r); ref_ = r; }
    void SetDescription(const Str& s) override { st_->log.call("Member.Description", s); desc_ = s; }
    void SetHelp(const Str& s) override { st_->log.call("Member.Help", s); help_ = s; }
    Str Name() const override { return name_; }
    Ref<ItemRef> GetRef() const override { return ref_; }
    Str Description() const override { return desc_; }
    Str Help() const override { return help_; }

private:
    HostState* st_;
    Str name_, desc_, help_;
    Ref<ItemRef> ref_;
};

class MemberListImpl final : public ListImpl<MemberList, Member> {
public:
    explicit MemberListImpl(HostState* st) : st_(st) {}
    void Add(Member* m) override { st_->log.call("MemberList.Add", m); add(m, false); }

private:
    HostState* st_;
};

class ItemCollectionImpl final : public ItemImpl<ItemCollection> {
public:
    explicit ItemCollectionImpl(HostState* st) : ItemImpl(st), members_(new MemberListImpl(st)) {}
    void SetRef(ItemRef* r) override { st_->log.call("ItemCollection.SetRef", r); bind(r); }
    void SetLabel(const Str& s) override { st_->log.call("ItemCollection.Label", s); label_ = s; }
    void SetHelp(const Str& s) override { st_->log.call("ItemCollection.Help", s); help_ = s; }
    Ref<MemberList> Members() override { st_->log.call("ItemCollection.Members"); return members_; }
    void SetMembers(MemberList* l) override { st_->log.call("ItemCollection.SetMembers", l); members_ = l; }
    bool HasLabel() const override { return label_.has_value(); }
    Str Label() const override { return label_.value_or(Str{}); }
    bool HasHelp() const override { return help_.has_value(); }
    Str Help() const override { return help_.value_or(Str{}); }

private:
    std::optional<Str> label_, help_;
    Ref<MemberList> members_;
};

class ArrayElementImpl final : public ArrayElement {
public:
    explicit ArrayElementImpl(HostState* st) : st_(st) {}
    void SetIndex(std::int32_t i) override { st_->log.call("ArrayElement.Index", i); index_ = i; }
    void SetRef(ItemRef* r) override { st_->log.call("ArrayElement.Ref", r); ref_ = r; }
    void SetDescription(const Str& s) override { st_->log.call("ArrayElement.Description", s); desc_ = s; }
    void SetHelp(const Str& s) override { st_->log.call("ArrayElement.Help", s); help_ = s; }
    std::int32_t Index() const override { return index_; }
    Ref<ItemRef> GetRef() const override { return ref_; }
    Str Description() const override { return desc_; }
    Str Help() const override { return help_; }

private:
    HostState* st_;
    std::int32_t index_ = 0;
    Ref<ItemRef> ref_;
    Str desc_, help_;
};

class ArrayElementListImpl final : public ListImpl<ArrayElementList, ArrayElement> {
public:
    explicit ArrayElementListImpl(HostState* st) : st_(st) {}
    void Add(ArrayElement* e, std::int32_t pos, std::int32_t r) override {
        st_->log.call("ArrayElementList.Add", e, pos, r);
        add(e, pos == 1);
    }

private:
    HostState* st_;
};

class ItemArrayImpl final : public ItemImpl<ItemArray> {
public:
    explicit ItemArrayImpl(HostState* st) : ItemImpl(st), elements_(new ArrayElementListImpl(st)) {}
    void SetRef(ItemRef* r) override { st_->log.call("ItemArray.SetRef", r); bind(r); }
    Ref<ArrayElementList> Elements() override { st_->log.call("ItemArray.Elements"); return elements_; }
    void SetElements(ArrayElementList* l) override { st_->log.call("ItemArray.SetElements", l); elements_ = l; }
    const ArrayElementList& elements() const { return *elements_; }

private:
    Ref<ArrayElementList> elements_;
};

class RelationRefListImpl final : public ListImpl<RelationRefList, ItemRef> {
public:
    explicit RelationRefListImpl(HostState* st) : st_(st) {}
    void Add(ItemRef* r) override { st_->log.call("RelationRefList.Add", r); add(r, false); }

private:
    HostState* st_;
};

class UnitRelationImpl final : public ItemImpl<UnitRelation> {
public:
    explicit UnitRelationImpl(HostState* st) : ItemImpl(st), vars_(new RelationRefListImpl(st)) {}
    void SetRef(ItemRef* r, std::int32_t a, std::int32_t b) override {
        st_->log.call("UnitRelation.SetRef", r, a, b);
        bind(r);
    }
    void SetUnitVariable(ItemRef* r) override { st_->log.call("UnitRelation.UnitVariable", r); unit_ = r; }
    Ref<ItemRef> UnitVariable() const override { return unit_; }
    Ref<RelationRefList> Variables() override { st_->log.call("UnitRelation.Variables"); return vars_; }
    void SetVariables(RelationRefList* l) override { st_->log.call("UnitRelation.SetVariables", l); vars_ = l; }

private:
    Ref<ItemRef> unit_;
    Ref<RelationRefList> vars_;
};

class RefreshRelationImpl final : public ItemImpl<RefreshRelation> {
public:
    explicit RefreshRelationImpl(HostState* st)
        : ItemImpl(st), update_(new RelationRefListImpl(st)), watch_(new RelationRefListImpl(st)) {}
    void SetRef(ItemRef* r, std::int32_t a, std::int32_t b) override {
        st_->log.call("RefreshRelation.SetRef", r, a, b);
        bind(r);
    }
    Ref<RelationRefList> UpdateList() override { st_->log.call("RefreshRelation.UpdateList"); return update_; }
    Ref<RelationRefList> WatchList() override { st_->log.call("RefreshRelation.WatchList"); return watch_; }
    void SetUpdateList(RelationRefList* l) override { st_->log.call("RefreshRelation.SetUpdateList", l); update_ = l; }
    void SetWatchList(RelationRefList* l) override { st_->log.call("RefreshRelation.SetWatchList", l); watch_ = l; }

private:
    Ref<RelationRefList> update_, watch_;
};

// ---------------------------------------------------------------- menus and methods

class MenuItemImpl final : public MenuItem {
public:
    explicit MenuItemImpl(HostState* st) : st_(st) {}
    void SetRef(ItemRef* r) override { st_->log.call("MenuItem.Ref", r); ref_ = r; }
    void Qualifier(std::int32_t code, Bool16 v) override;
    Ref<ItemRef> GetRef() const override { return ref_; }
    Bool16 GetQualifier(std::int32_t code) const override;

private:
    HostState* st_;
    Ref<ItemRef> ref_;
    std::map<std::int32_t, Bool16> qualifiers_;
};

class MenuItemListImpl final : public ListImpl<MenuItemList, MenuItem> {
public:
    explicit MenuItemListImpl(HostState* st) : st_(st) {}
    void Add(MenuItem* m, std::int32_t pos, std::int32_t r) override {
        st_->log.call("MenuItemList.Add", m, pos, r);
        add(m, pos == 1);
    }

private:
    HostState* st_;
};

class MenuImpl final : public ItemImpl<Menu> {
public:
    explicit MenuImpl(HostState* st) : ItemImpl(st) {}
    void SetRef(ItemRef* r) override { st_->log.call("Menu.SetRef", r); bind(r); }
    void SetLabel(const Str& s) override { st_->log.call("Menu.Label", s); label_ = s; }
    void SetItems(MenuItemList* l) override { st_->log.call("Menu.Items", l); items_ = l; }
    Ref<MenuItemList> Items() const override { return items_; }
    bool HasLabel() const override { return label_.has_value(); }
    Str Label() const override { return label_.value_or(Str{}); }

private:
    std::optional<Str> label_;
    Ref<MenuItemList> items_;
};

class MethodClassFlagsImpl final : public MethodClassFlags {
public:
    explicit MethodClassFlagsImpl(HostState* st) : st_(st) {}
    void Set(std::int32_t& i, Bool16 v) override;
    Bool16 Get(std::int32_t i) const override { return i >= 0 && i < kCount ? bits_[i] : kFalse; }
    bool Touched() const override { return touched_; }

private:
    HostState* st_;
    std::array<Bool16, kCount> bits_{};
    bool touched_ = false;
};

class MethodImpl final : public ItemImpl<Method> {
public:
    explicit MethodImpl(HostState* st) : ItemImpl(st), class_(new MethodClassFlagsImpl(st)) {}
    void SetRef(ItemRef* r) override { st_->log.call("Method.SetRef", r); bind(r); }
    Ref<MethodClassFlags> Class() override { st_->log.call("Method.Class"); return class_; }
    void SetLabel(const Str& s) override { st_->log.call("Method.Label", s); label_ = s; }
    Bool16 Valid() const override { return valid_; }
    void SetValid(Bool16 v) override { valid_ = v; }
    bool HasLabel() const override { return label_.has_value(); }
    Str Label() const override { return label_.value_or(Str{}); }

private:
    Ref<MethodClassFlags> class_;
    std::optional<Str> label_;
    Bool16 valid_ = kTrue;
};

// ---------------------------------------------------------------- odds and ends

class KeyedCollectionImpl final : public KeyedCollection {
public:
    std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
    void Add(const Str& key, const Variant& v) override;
    Variant Item(const Str& key) const override;

private:
    std::vector<std::pair<Str, Variant>> items_;
};

class PictureImpl final : public Picture {
public:
    PictureImpl(std::int32_t w, std::int32_t h, std::vector<std::uint8_t> px) : w_(w), h_(h), px_(std::move(px)) {}
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    std::int32_t BitsPerPixel() const override { return 24; }
    const std::vector<std::uint8_t>& Pixels() const override { return px_; }

private:
    std::int32_t w_, h_;
    std::vector<std::uint8_t> px_;
};

// The generic view of a registered item. It holds the item, so look-ups may hand it out freely.
class HandleImpl final : public ItemHandle {
public:
    explicit HandleImpl(Item* item) : item_(item) {}
    Ref<ItemRef> GetRef() const override { return item_->GetRef(); }
    Ref<Variable> AsVariable() override { return dynamic_cast<Variable*>(item_.get()); }
    Ref<Method> AsMethod() override { return dynamic_cast<Method*>(item_.get()); }
    Ref<ItemArray> AsArray() override { return dynamic_cast<ItemArray*>(item_.get()); }
    Ref<ItemCollection> AsCollection() override { return dynamic_cast<ItemCollection*>(item_.get()); }
    Ref<Command> AsCommand() override { return dynamic_cast<Command*>(item_.get()); }
    Ref<Menu> AsMenu() override { return dynamic_cast<Menu*>(item_.get()); }
    Ref<UnitRelation> AsUnitRelation() override { return dynamic_cast<UnitRelation*>(item_.get()); }
    Ref<RefreshRelation> AsRefreshRelation() override { return dynamic_cast<RefreshRelation*>(item_.get()); }
    Item* item() const { return item_.get(); }

private:
    Ref<Item> item_;
};

template <class Base>
Ref<ItemHandle> ItemImpl<Base>::Handle() {
    return Ref<ItemHandle>(new HandleImpl(this));
}

}  // namespace ddc::runtime
