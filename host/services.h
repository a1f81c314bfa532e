// Host services the module calls: look-ups, registry, error log, method runtime, object factory.
#pragma once

#include <cstdint>

#include "host/items.h"

namespace ddc::host {

class ErrorLog : public Unknown {
public:
    virtual void ReportError(const Str& text) = 0;
};

class ItemRegistry : public Unknown {
public:
    virtual void Register(ItemHandle* handle) = 0;
    // Fails (HostError) for a reference that names no registered item.
    virtual Ref<ItemHandle> Lookup(ItemRef* ref) = 0;
};

// Item look-ups. The Get* operations fail (HostError) for an unregistered name; the host computes an
// item's attributes before it hands the item out when the caller needs them filled (an array before
// its elements are looked up, a variable before its type is read).
class Kernel : public Unknown {
public:
    virtual Ref<Variable> GetVariable(ItemRef* ref) = 0;
    virtual Ref<ItemArray> GetArray(ItemRef* ref) = 0;
    virtual Ref<ItemCollection> GetCollection(ItemRef* ref) = 0;
    virtual Ref<Method> GetMethod(ItemRef* ref) = 0;
    // Null when the array has no element with that index value.
    virtual Ref<ItemHandle> GetArrayElement(ItemArray* array, const Variant& index) = 0;
    // Null when the collection has no member of that name (a string variant).
    virtual Ref<ItemHandle> GetCollectionMember(ItemCollection* collection, const Variant& member) = 0;
};

// Second view of the method context, used to fill the host's unit table.
class UnitTable : public Unknown {
public:
    virtual void AddEntry(std::int32_t& index, double& factor, double& offset, Str& label, Str& text) = 0;
};

// Method runtime built-ins, in the order of the host interface.
class MethodContext : public Unknown {
public:
    virtual Bool16 Aborted() = 0;
    virtual Ref<ItemRefList> AbortMethods() = 0;
    virtual void SetHandlingMask1(std::int32_t mask, std::int32_t action) = 0;
    virtual void SetHandlingMask2(std::int32_t mask, std::int32_t action) = 0;
    virtual void SetHandling1(std::int32_t action) = 0;
    virtual void SetHandling2(std::int32_t action) = 0;
    virtual void SetHandlingMask3(std::int32_t mask, std::int32_t action) = 0;
    virtual void SetHandling3(std::int32_t action) = 0;
    virtual Bool16 AssignInteger(const Str& name, std::int16_t value) = 0;
    virtual std::int16_t IntegerValue(const Str& name) = 0;
    virtual Bool16 AssignLong(const Str& name, std::int32_t value) = 0;
    virtual std::int32_t CommitValues() = 0;
    virtual std::int32_t SendCommand(std::int16_t number) = 0;
    virtual Bool16 AssignVariable(const Str& destination, const Str& source) = 0;
    // The same object's UnitTable view; null when the context does not offer one.
    virtual Ref<UnitTable> AsUnitTable() = 0;
};

class ComponentModel : public Unknown {
public:
    virtual Ref<MethodContext> GetMethodContext(Unknown* obj, const Str& name) = 0;
    virtual Ref<ItemRegistry> Registry() = 0;
    virtual Ref<ErrorLog> GetErrorLog() = 0;
};

// Creates the host objects the module fills: the counterpart of creating the host library's
// classes by class id. The host hands it over when it creates the module's classes.
class HostFactory : public Unknown {
public:
    virtual Ref<ItemRef> NewItemRef() = 0;
    virtual Ref<ItemRefList> NewItemRefList() = 0;
    virtual Ref<Variable> NewVariable() = 0;
    virtual Ref<VarType> NewVarType() = 0;
    virtual Ref<EnumValue> NewEnumValue() = 0;
    virtual Ref<BitEnumValue> NewBitEnumValue() = 0;
    virtual Ref<StatusClass> NewStatusClass() = 0;
    virtual Ref<OutputClassList> NewOutputClassList() = 0;
    virtual Ref<OutputClass> NewOutputClass() = 0;
    virtual Ref<Command> NewCommand() = 0;
    virtual Ref<Transaction> NewTransaction() = 0;
    virtual Ref<DataItemList> NewDataItemList() = 0;
    virtual Ref<DataItem> NewDataItem() = 0;
    virtual Ref<ResponseCodeList> NewResponseCodeList() = 0;
    virtual Ref<ResponseCode> NewResponseCode() = 0;
    virtual Ref<ItemCollection> NewItemCollection() = 0;
    virtual Ref<MemberList> NewMemberList() = 0;
    virtual Ref<Member> NewMember() = 0;
    virtual Ref<ItemArray> NewItemArray() = 0;
    virtual Ref<ArrayElementList> NewArrayElementList() = 0;
    virtual Ref<ArrayElement> NewArrayElement() = 0;
    virtual Ref<UnitRelation> NewUnitRelation() = 0;
    virtual Ref<RefreshRelation> NewRefreshRelation() = 0;
    virtual Ref<RelationRefList> NewRelationRefList() = 0;
    virtual Ref<Menu> NewMenu() = 0;
    virtual Ref<MenuItemList> NewMenuItemList() = 0;
    virtual Ref<MenuItem> NewMenuItem() = 0;
    virtual Ref<Method> NewMethod() = 0;
    virtual Ref<KeyedCollection> NewKeyedCollection() = 0;
    // width x height, 24 bpp, rows top-down, pixels as blue, green, red.
    virtual Ref<Picture> NewPicture(std::int32_t width, std::int32_t height,
                                    const std::uint8_t* bgr, std::size_t size) = 0;
};

}  // namespace ddc::host
