// The host's item classes, as the module fills them. Setters are what the module calls; the getters
// are what hosts (and tests) read back. Every operation may fail by throwing HostError.
#pragma once

#include <cstdint>
#include <vector>

#include "host/ref.h"
#include "host/variant.h"

namespace ddc::host {

// HART item-type numbers less one.
enum class ItemKind : std::int32_t {
    // Each value is the HART item-type number minus one, so Variable (0) stands for HART type 1
    // and Collection (9) for HART type 10.
    Variable = 0,
    Command = 1,
    Menu = 2,
    EditDisplay = 3,
    Method = 4,
    RefreshRelation = 5,
    UnitRelation = 6,
    WriteAsOneRelation = 7,
    ItemArray = 8,
    Collection = 9,
};

// Index of Variable.Handling: which permission the flag gives.
enum class HandlingKind : std::int32_t { Write = 0, Read = 1 };

// Command.Operation: what the command does.
enum class CommandOperation : std::int32_t { Read = 0, Write = 1, Command = 2 };

// These are declared ahead so that ItemHandle's As* views can name the item classes before they
// are defined further down.
class ItemHandle;
class Variable;
class Method;
class ItemArray;
class ItemCollection;
class Command;
class Menu;
class UnitRelation;
class RefreshRelation;

// An ItemRef names one item: Init stores its name and its kind. The kind is a std::int32_t, the
// underlying type of ItemKind, so converting between the two takes a static_cast.
class ItemRef : public Unknown {
public:
    virtual void Init(const Str& name, std::int32_t kind) = 0;
    virtual Str Name() const = 0;
    virtual std::int32_t Kind() const = 0;
};

// The list takes a raw pointer in Add. Item hands back a Ref, which releases its reference when it
// leaves scope. Valid indices run from 0 to Count() - 1.
class ItemRefList : public Unknown {
public:
    virtual void Add(ItemRef* ref) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<ItemRef> Item(std::int32_t index) const = 0;  // 0-based
};

// A registered item seen generically. An As* view is null when the item is not of that class.
class ItemHandle : public Unknown {
public:
    // This is the same ItemRef that the underlying item's GetRef returns. It is the way back from
    // a generic handle to the item's name and kind.
    virtual Ref<ItemRef> GetRef() const = 0;
    // A caller tests each view for null before using it. At most the views matching the item's
    // class are non-null; a Variable handle gives null from AsMenu, for example.
    virtual Ref<Variable> AsVariable() = 0;
    virtual Ref<Method> AsMethod() = 0;
    virtual Ref<ItemArray> AsArray() = 0;
    virtual Ref<ItemCollection> AsCollection() = 0;
    virtual Ref<Command> AsCommand() = 0;
    virtual Ref<Menu> AsMenu() = 0;
    virtual Ref<UnitRelation> AsUnitRelation() = 0;
    virtual Ref<RefreshRelation> AsRefreshRelation() = 0;
};

// Common to every item class: binding to the ItemRef and the generic handle.
class Item : public Unknown {
public:
    // The item's generic handle. Code that holds only an ItemHandle reaches the typed interface
    // again through the matching As* view.
    virtual Ref<ItemHandle> Handle() = 0;
    virtual Ref<ItemRef> GetRef() const = 0;  // null before SetRef
};

// ---------------------------------------------------------------- variables and types

class ClassFlags : public Unknown {
public:
    static constexpr std::int32_t kCount = 13;  // indices 0..12 (methods use 11: 0..10)
    // The index runs from 0 to kCount - 1, 0..12 for variables. Method flags use the separate
    // MethodClassFlags with 11 indices.
    virtual void Bit(std::int32_t index, Bool16 value) = 0;
    virtual Bool16 GetBit(std::int32_t index) const = 0;
};

// One output class of a status bit: a kind, plus two flags selected by index.
class OutputClass : public Unknown {
public:
    virtual void SetKind(std::int32_t kind) = 0;          // 0 dynamic variable, 2 analog output
    virtual void Flag(std::int32_t index, Bool16 value) = 0;  // 0 manual, 1 bad
    virtual std::int32_t GetKind() const = 0;
    virtual Bool16 GetFlag(std::int32_t index) const = 0;
};

class OutputClassList : public Unknown {
public:
    virtual void Add(OutputClass* oc) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<OutputClass> Item(std::int32_t index) const = 0;
};

// A status class carries a list of output classes and its own bits. The list is replaced as a
// whole through SetOutputClasses, not edited entry by entry here.
class StatusClass : public Unknown {
public:
    virtual Ref<OutputClassList> OutputClasses() const = 0;
    virtual void SetOutputClasses(OutputClassList* list) = 0;
    virtual void Bit(std::int32_t index, Bool16 value) = 0;
    virtual Bool16 GetBit(std::int32_t index) const = 0;
};

// One entry of an enumerated type. VarType files it under its numeric value through SetEnumValue
// and finds it again with GetEnumValue(value).
class EnumValue : public Unknown {
public:
    virtual void SetValue(std::int32_t v) = 0;
    virtual std::int32_t Value() const = 0;
    virtual void SetDescription(const Str& s) = 0;
    virtual Str Description() const = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual Str Help() const = 0;
};

// A bit-enumeration entry. Beyond an EnumValue's fields it carries functional-class flags, a
// status class and an action method reference, each of which may be null.
class BitEnumValue : public Unknown {
public:
    virtual void SetValue(std::int32_t v) = 0;
    virtual std::int32_t Value() const = 0;
    virtual void SetDescription(const Str& s) = 0;
    virtual Str Description() const = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual Str Help() const = 0;
    // Passing nullptr clears the functional class, and FunctionalClass then returns a null Ref.
    virtual void SetFunctionalClass(ClassFlags* c) = 0;  // "nothing" = nullptr
    virtual Ref<ClassFlags> FunctionalClass() const = 0;
    virtual void SetStatusClass(StatusClass* c) = 0;
    virtual Ref<StatusClass> GetStatusClass() const = 0;
    virtual void SetActions(ItemRef* method) = 0;
    virtual Ref<ItemRef> Actions() const = 0;
};

// Type descriptor of a variable. Getters answer "not set" with an empty Variant / empty optional
// semantics: HasSize() etc. tell whether the module set the member.
class VarType : public Unknown {
public:
    // The setters are the module's side and the getters below are the host's read-back. Each
    // optional member has a Has* query because its getter alone cannot tell unset from zero or
    // empty.
    virtual void SetKind(std::int32_t kind) = 0;
    virtual void SetSize(std::int16_t size) = 0;
    virtual void SetOption(std::int16_t option) = 0;
    // Minimum and maximum values are kept per index, so a type can carry several ranges. An index
    // that was never set reads back as an empty Variant.
    virtual void SetMinValue(std::int32_t index, const Variant& v) = 0;
    virtual void SetMaxValue(std::int32_t index, const Variant& v) = 0;
    virtual void SetScalingFactor(const Variant& v) = 0;
    virtual void SetDisplayFormat(const Str& s) = 0;
    virtual void SetEditFormat(const Str& s) = 0;
    virtual void SetEnumUpperBound(std::int32_t v) = 0;
    virtual void SetBitEnumUpperBound(std::int32_t v) = 0;
    virtual Ref<EnumValue> GetEnumValue(std::int32_t value) const = 0;  // null when none
    // Entries are keyed by value. Storing values 3, 5 and then 3 again leaves EnumValues in the
    // order 3, 5, because a repeated value keeps its first position.
    virtual void SetEnumValue(std::int32_t value, EnumValue* e) = 0;
    virtual Ref<BitEnumValue> GetBitEnumValue(std::int32_t value) const = 0;
    virtual void SetBitEnumValue(std::int32_t value, BitEnumValue* e) = 0;

    // Read-back for hosts.
    virtual std::int32_t Kind() const = 0;
    // Size() by itself cannot tell a size that was never set from a size of 0, so a host checks
    // HasSize first. HasOption and the other Has* members work the same way.
    virtual bool HasSize() const = 0;
    virtual std::int16_t Size() const = 0;
    virtual bool HasOption() const = 0;
    virtual std::int16_t Option() const = 0;
    virtual Variant MinValue(std::int32_t index) const = 0;  // empty when never set
    virtual Variant MaxValue(std::int32_t index) const = 0;
    virtual Variant ScalingFactor() const = 0;
    virtual bool HasDisplayFormat() const = 0;
    virtual Str DisplayFormat() const = 0;
    virtual bool HasEditFormat() const = 0;
    virtual Str EditFormat() const = 0;
    virtual bool HasEnumUpperBound() const = 0;
    virtual std::int32_t EnumUpperBound() const = 0;
    virtual bool HasBitEnumUpperBound() const = 0;
    virtual std::int32_t BitEnumUpperBound() const = 0;
    // Entries in the order they were stored (a value stored twice keeps its first position).
    virtual std::vector<Ref<EnumValue>> EnumValues() const = 0;
    virtual std::vector<Ref<BitEnumValue>> BitEnumValues() const = 0;
};

// Only PostEdit is given a number; the rest count up from it: PreRead 1, PostRead 2, PreWrite 3,
// PostWrite 4. Actions(which) returns the list set by the Set*Actions call with the same name.
enum class ActionList : std::int32_t { PostEdit = 0, PreRead, PostRead, PreWrite, PostWrite };

// A Variable is bound to its ItemRef through SetRef. Until then GetRef returns null, as the Item
// base notes.
class Variable : public Item {
public:
    virtual void SetRef(ItemRef* ref) = 0;
    // The Class() flags object is returned for the module to set bits on in place; there is no
    // setter that replaces it.
    virtual Ref<ClassFlags> Class() = 0;
    virtual void SetConstantUnit(const Str& s) = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual void SetLabel(const Str& s) = 0;
    // The list becomes what Actions(ActionList::PostEdit) returns. The other four setters fill the
    // PreRead, PostRead, PreWrite and PostWrite lists in the same way.
    virtual void SetPostEditActions(ItemRefList* list, std::int32_t a, std::int32_t b) = 0;
    virtual void SetPreReadActions(ItemRefList* list, std::int32_t a, std::int32_t b) = 0;
    virtual void SetPostReadActions(ItemRefList* list, std::int32_t a, std::int32_t b) = 0;
    virtual void SetPreWriteActions(ItemRefList* list, std::int32_t a, std::int32_t b) = 0;
    virtual void SetPostWriteActions(ItemRefList* list, std::int32_t a, std::int32_t b) = 0;
    virtual Ref<VarType> Type() = 0;  // the host gives every Variable a descriptor
    virtual void SetType(VarType* t) = 0;
    virtual Bool16 Valid() const = 0;
    virtual void SetValid(Bool16 v) = 0;
    // The index values match HandlingKind: Write is 0 and Read is 1.
    virtual void Handling(std::int32_t index, Bool16 value) = 0;  // 0 write, 1 read
    // This is what the module reads. The host fills it through SetValue further down.
    virtual Variant Value() const = 0;

    // Read-back for hosts.
    virtual bool HasValid() const = 0;
    virtual bool HasLabel() const = 0;
    virtual Str Label() const = 0;
    virtual bool HasHelp() const = 0;
    virtual Str Help() const = 0;
    virtual bool HasConstantUnit() const = 0;
    virtual Str ConstantUnit() const = 0;
    virtual bool HandlingTouched() const = 0;
    virtual Bool16 GetHandling(std::int32_t index) const = 0;
    virtual Ref<ItemRefList> Actions(ActionList which) const = 0;  // null when never set
    virtual void SetValue(const Variant& v) = 0;  // host side: the value store
};

// ---------------------------------------------------------------- commands

class DataItem : public Unknown {
public:
    // The kind decides which payload applies: a constant carries its data in SetValue, and a
    // reference names another item through SetRef.
    virtual void SetKind(std::int32_t kind) = 0;  // 0 constant, 1 reference
    virtual void SetValue(const Variant& v) = 0;
    virtual void SetRef(ItemRef* ref) = 0;
    virtual void SetMask(std::int32_t mask) = 0;
    virtual void SetInfo(Bool16 v) = 0;
    virtual void SetIndex(Bool16 v) = 0;

    virtual std::int32_t Kind() const = 0;
    virtual Variant Value() const = 0;
    virtual Ref<ItemRef> GetRef() const = 0;
    virtual std::int32_t Mask() const = 0;
    virtual Bool16 Info() const = 0;
    virtual Bool16 Index() const = 0;
};

class DataItemList : public Unknown {
public:
    // position 1: put the item in front; 0: append.
    virtual void Add(DataItem* item, std::int32_t position, std::int32_t reserved) = 0;
    // The count includes items put in front as well as appended ones. Item indexes the resulting
    // order, so an item added with position 1 becomes index 0.
    virtual std::int32_t Count() const = 0;
    virtual Ref<DataItem> Item(std::int32_t index) const = 0;
};

// One numbered transaction of a command, pairing the data items sent in the request with those
// expected in the reply.
class Transaction : public Unknown {
public:
    virtual void SetNumber(std::int32_t n) = 0;
    virtual std::int32_t Number() const = 0;
    virtual void SetRequest(DataItemList* l) = 0;
    virtual Ref<DataItemList> Request() const = 0;
    virtual void SetReply(DataItemList* l) = 0;
    virtual Ref<DataItemList> Reply() const = 0;
};

class TransactionList : public Unknown {
public:
    virtual void Add(Transaction* t) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<Transaction> Item(std::int32_t index) const = 0;
};

// One response code: a value, a type, and the texts describing it.
class ResponseCode : public Unknown {
public:
    virtual void SetValue(std::int32_t v) = 0;
    virtual void SetType(std::int32_t t) = 0;
    virtual void SetDescription(const Str& s) = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual std::int32_t Value() const = 0;
    virtual std::int32_t Type() const = 0;
    virtual Str Description() const = 0;
    virtual Str Help() const = 0;
};

class ResponseCodeList : public Unknown {
public:
    virtual void Add(ResponseCode* rc) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<ResponseCode> Item(std::int32_t index) const = 0;
};

// The transaction list is created by the host together with the command, so the module adds to
// Transactions() rather than setting a list. Response codes, by contrast, come in through
// SetResponseCodes.
class Command : public Item {
public:
    virtual void SetRef(ItemRef* ref, std::int32_t a, std::int32_t b) = 0;
    virtual void SetNumber(std::int32_t n) = 0;
    // The codes match CommandOperation: 0 Read, 1 Write, 2 Command.
    virtual void SetOperation(std::int32_t op) = 0;  // 0 read, 1 write, 2 command
    virtual Ref<TransactionList> Transactions() = 0;  // the host creates it with the command
    virtual void SetResponseCodes(ResponseCodeList* l) = 0;
    virtual Ref<ResponseCodeList> ResponseCodes() const = 0;

    // HasNumber tells whether SetNumber was ever called, since Number() alone gives no sign of
    // that.
    virtual bool HasNumber() const = 0;
    virtual std::int32_t Number() const = 0;
    virtual std::int32_t Operation() const = 0;
};

// ---------------------------------------------------------------- collections, arrays, relations

class Member : public Unknown {
public:
    // A named member of a collection, referring to another item through its ItemRef.
    virtual void SetName(const Str& s) = 0;
    virtual void SetRef(ItemRef* ref) = 0;
    virtual void SetDescription(const Str& s) = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual Str Name() const = 0;
    virtual Ref<ItemRef> GetRef() const = 0;
    virtual Str Description() const = 0;
    virtual Str Help() const = 0;
};

class MemberList : public Unknown {
public:
    virtual void Add(Member* m) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<Member> Item(std::int32_t index) const = 0;
};

// A collection's members can be added to the host-made list from Members() or replaced whole
// through SetMembers.
class ItemCollection : public Item {
public:
    virtual void SetRef(ItemRef* ref) = 0;
    virtual void SetLabel(const Str& s) = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual Ref<MemberList> Members() = 0;  // the host creates it with the collection
    virtual void SetMembers(MemberList* l) = 0;

    virtual bool HasLabel() const = 0;
    virtual Str Label() const = 0;
    virtual bool HasHelp() const = 0;
    virtual Str Help() const = 0;
};

// An array element pairs an explicit index with a referenced item, so elements are found by
// Index() rather than by their position in the list.
class ArrayElement : public Unknown {
public:
    virtual void SetIndex(std::int32_t i) = 0;
    virtual void SetRef(ItemRef* ref) = 0;
    virtual void SetDescription(const Str& s) = 0;
    virtual void SetHelp(const Str& s) = 0;
    virtual std::int32_t Index() const = 0;
    virtual Ref<ItemRef> GetRef() const = 0;
    virtual Str Description() const = 0;
    virtual Str Help() const = 0;
};

class ArrayElementList : public Unknown {
public:
    // position 0: append at the end.
    virtual void Add(ArrayElement* e, std::int32_t position, std::int32_t reserved) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<ArrayElement> Item(std::int32_t index) const = 0;
};

// As with collections, the element list can be filled in place through Elements() or swapped whole
// through SetElements.
class ItemArray : public Item {
public:
    virtual void SetRef(ItemRef* ref) = 0;
    virtual Ref<ArrayElementList> Elements() = 0;  // the host creates it with the array
    virtual void SetElements(ArrayElementList* l) = 0;
};

class RelationRefList : public Unknown {
public:
    virtual void Add(ItemRef* ref) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<ItemRef> Item(std::int32_t index) const = 0;
};

// A unit relation links one unit variable to the list of variables whose unit it gives.
class UnitRelation : public Item {
public:
    virtual void SetRef(ItemRef* ref, std::int32_t a, std::int32_t b) = 0;
    virtual void SetUnitVariable(ItemRef* ref) = 0;
    virtual Ref<ItemRef> UnitVariable() const = 0;
    virtual Ref<RelationRefList> Variables() = 0;
    virtual void SetVariables(RelationRefList* l) = 0;
};

// A refresh relation holds two reference lists: the watch list and the update list. Each can be
// filled in place or replaced whole.
class RefreshRelation : public Item {
public:
    virtual void SetRef(ItemRef* ref, std::int32_t a, std::int32_t b) = 0;
    virtual Ref<RelationRefList> UpdateList() = 0;
    virtual void SetUpdateList(RelationRefList* l) = 0;
    virtual Ref<RelationRefList> WatchList() = 0;
    virtual void SetWatchList(RelationRefList* l) = 0;
};

// ---------------------------------------------------------------- menus and methods

class MenuItem : public Unknown {
public:
    // A menu entry references an item and carries qualifier bits keyed by code.
    virtual void SetRef(ItemRef* ref) = 0;  // null allowed: an unresolved entry
    virtual void Qualifier(std::int32_t code, Bool16 value) = 0;
    virtual Ref<ItemRef> GetRef() const = 0;
    virtual Bool16 GetQualifier(std::int32_t code) const = 0;
};

class MenuItemList : public Unknown {
public:
    virtual void Add(MenuItem* item, std::int32_t position, std::int32_t reserved) = 0;
    virtual std::int32_t Count() const = 0;
    virtual Ref<MenuItem> Item(std::int32_t index) const = 0;
};

class Menu : public Item {
public:
    virtual void SetRef(ItemRef* ref) = 0;
    virtual void SetLabel(const Str& s) = 0;
    virtual void SetItems(MenuItemList* l) = 0;
    virtual Ref<MenuItemList> Items() const = 0;
    virtual bool HasLabel() const = 0;
    virtual Str Label() const = 0;
};

// This flag set is separate from ClassFlags and has 11 indices, matching the "methods use 11" note
// on ClassFlags.
class MethodClassFlags : public Unknown {
public:
    static constexpr std::int32_t kCount = 11;  // indices 0..10
    // The index is taken by non-const reference, so the caller must pass a named std::int32_t; a
    // literal will not bind to it.
    virtual void Set(std::int32_t& index, Bool16 value) = 0;
    virtual Bool16 Get(std::int32_t index) const = 0;
    virtual bool Touched() const = 0;  // any Set call so far
};

// Validity is stored by the host through SetValid, and the module reads it back through Valid.
class Method : public Item {
public:
    virtual void SetRef(ItemRef* ref) = 0;
    virtual Ref<MethodClassFlags> Class() = 0;
    virtual void SetLabel(const Str& s) = 0;
    virtual Bool16 Valid() const = 0;
    virtual void SetValid(Bool16 v) = 0;  // host side
    virtual bool HasLabel() const = 0;
    virtual Str Label() const = 0;
};

// ---------------------------------------------------------------- module-side odds and ends

// The keyed collection that GetCompilerAttrs hands out.
class KeyedCollection : public Unknown {
public:
    // Values are stored and looked up by string key. Count reports how many entries have been
    // added.
    virtual std::int32_t Count() const = 0;
    virtual void Add(const Str& key, const Variant& value) = 0;
    virtual Variant Item(const Str& key) const = 0;
};

// A picture built from an icon resource: width x height pixels, 24 bits per pixel, rows top-down,
// each pixel blue, green, red.
class Picture : public Unknown {
public:
    // The picture is read-only: the pixel buffer is returned by const reference and lives as long
    // as the Picture does. The first three bytes are the top-left pixel's blue, green and red.
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    virtual std::int32_t BitsPerPixel() const = 0;
    virtual const std::vector<std::uint8_t>& Pixels() const = 0;
};

}  // namespace ddc::host
