// The reference host's item objects: they keep every attribute the module sets and log each call.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "runtime/object_base.h"
#include "runtime/variable_objects.h"

namespace ddc::runtime {

// ---------------------------------------------------------------- commands

class DataItemImpl final : public DataItem {
public:
    // st_ is the HostState shared with the host; these record objects use it only for the call
    // log.
    explicit DataItemImpl(HostState* st) : st_(st) {}
    // Each setter logs its call with the new value and then stores it. The getters below read the
    // fields without logging.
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

// Passes each data item to ListImpl::add, reducing pos to whether it equals 1: pos 1 passes true,
// while 0 or 2 pass false.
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

// Holds a transaction number and its request and reply lists. The number starts at zero, and the
// lists stay empty Refs until SetRequest or SetReply runs.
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

// A plain record of a response code's number, type, description and help. The numbers start at
// zero and each setter logs before it stores.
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

// A command item. SetRef binds it through ItemImpl::bind using r alone. The transaction list
// exists from construction, so Transactions always has a list to hand out, while the response
// codes stay an empty Ref until SetResponseCodes runs.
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
    // Number yields -1 until SetNumber runs; HasNumber tells this apart from a command
    // deliberately numbered -1.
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

// A collection item whose member list is made at construction and can be replaced whole by
// SetMembers. Label and help are optional. They read as an empty Str until set, and HasLabel and
// HasHelp tell a set empty text from no text at all.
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

// As with data items, pos reaches add only as whether it equals 1.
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

// An array item whose element list is made at construction and can be replaced through
// SetElements.
class ItemArrayImpl final : public ItemImpl<ItemArray> {
public:
    explicit ItemArrayImpl(HostState* st) : ItemImpl(st), elements_(new ArrayElementListImpl(st)) {}
    void SetRef(ItemRef* r) override { st_->log.call("ItemArray.SetRef", r); bind(r); }
    Ref<ArrayElementList> Elements() override { st_->log.call("ItemArray.Elements"); return elements_; }
    void SetElements(ArrayElementList* l) override { st_->log.call("ItemArray.SetElements", l); elements_ = l; }
    // A host-side accessor that does not log. It dereferences elements_ without a check, relying
    // on the list made at construction or the one given to SetElements.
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

// A unit relation holding the unit variable's reference and a list of variable references made at
// construction. SetRef binds through r alone.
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

// A refresh relation keeps two separate reference lists, an update list and a watch list. Both are
// made at construction and each can be replaced on its own.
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
    // The map is keyed by code, so any code may be set and the entries are ordered by code, not by
    // call order.
    std::map<std::int32_t, Bool16> qualifiers_;
};

// Like the other positional lists, this passes only whether pos equals 1 on to add.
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

// A menu item. Unlike the collection and array objects, its item list is not made at construction,
// so Items returns an empty Ref until SetItems runs.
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
    // Get accepts any index and answers kFalse outside [0, kCount), while Set throws for the same
    // indices.
    Bool16 Get(std::int32_t i) const override { return i >= 0 && i < kCount ? bits_[i] : kFalse; }
    // Reports whether any Set has succeeded. This separates flags left at their initial value from
    // flags explicitly set to that value.
    bool Touched() const override { return touched_; }

private:
    HostState* st_;
    // Value-initialised, so every entry starts as a zeroed Bool16.
    std::array<Bool16, kCount> bits_{};
    bool touched_ = false;
};

// A method item whose class flags object is made at construction and has no setter. Class hands
// out that same object every time, so flags set through it stay with the method.
class MethodImpl final : public ItemImpl<Method> {
public:
    explicit MethodImpl(HostState* st) : ItemImpl(st), class_(new MethodClassFlagsImpl(st)) {}
    void SetRef(ItemRef* r) override { st_->log.call("Method.SetRef", r); bind(r); }
    Ref<MethodClassFlags> Class() override { st_->log.call("Method.Class"); return class_; }
    void SetLabel(const Str& s) override { st_->log.call("Method.Label", s); label_ = s; }
    Bool16 Valid() const override { return valid_; }
    // Neither Valid nor SetValid logs; a method counts as valid until SetValid says otherwise.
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
    // Since Add rejects duplicates, the count equals the number of distinct keys.
    std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
    void Add(const Str& key, const Variant& v) override;
    Variant Item(const Str& key) const override;

private:
    std::vector<std::pair<Str, Variant>> items_;
};

// Keeps the width, height and pixel bytes it was built with; BitsPerPixel reports 24 for every
// picture.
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
}  // namespace ddc::runtime
