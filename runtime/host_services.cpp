/*
 * Builds the services a loaded module calls into the host through: a factory that makes object
 * implementations tied to the shared HostState, a kernel that finds named items in the ItemStore
 * and has them computed before handing them out, and a component model that carries the item
 * registry, the error log and method contexts. The kernel, registry, error log and method context
 * calls record themselves in the state's log with their arguments before checking them. A null
 * pointer or a name with no registered item of the asked kind raises HostError. The objects keep
 * raw pointers to the state, store, error list and host, so those must outlive them.
 */
#include "runtime/host_services.h"

#include <cstdint>
#include <string>

#include "runtime/objects.h"
#include "runtime/reference_host.h"

namespace ddc::runtime {

namespace {

// Each New* returns a fresh object bound to st_, except the keyed collection and the picture,
// which are made without the host state.
class FactoryImpl final : public HostFactory {
public:
    explicit FactoryImpl(HostState* st) : st_(st) {}
    Ref<ItemRef> NewItemRef() override { return new ItemRefImpl(st_); }
    Ref<ItemRefList> NewItemRefList() override { return new ItemRefListImpl(st_); }
    Ref<Variable> NewVariable() override { return new VariableImpl(st_); }
    Ref<VarType> NewVarType() override { return new VarTypeImpl(st_); }
    Ref<EnumValue> NewEnumValue() override { return new EnumValueImpl(st_); }
    Ref<BitEnumValue> NewBitEnumValue() override { return new BitEnumValueImpl(st_); }
    Ref<StatusClass> NewStatusClass() override { return new StatusClassImpl(st_); }
    Ref<OutputClassList> NewOutputClassList() override { return new OutputClassListImpl(st_); }
    Ref<OutputClass> NewOutputClass() override { return new OutputClassImpl(st_); }
    Ref<Command> NewCommand() override { return new CommandImpl(st_); }
    Ref<Transaction> NewTransaction() override { return new TransactionImpl(st_); }
    Ref<DataItemList> NewDataItemList() override { return new DataItemListImpl(st_); }
    Ref<DataItem> NewDataItem() override { return new DataItemImpl(st_); }
    Ref<ResponseCodeList> NewResponseCodeList() override { return new ResponseCodeListImpl(st_); }
    Ref<ResponseCode> NewResponseCode() override { return new ResponseCodeImpl(st_); }
    Ref<ItemCollection> NewItemCollection() override { return new ItemCollectionImpl(st_); }
    Ref<MemberList> NewMemberList() override { return new MemberListImpl(st_); }
    Ref<Member> NewMember() override { return new MemberImpl(st_); }
    Ref<ItemArray> NewItemArray() override { return new ItemArrayImpl(st_); }
    Ref<ArrayElementList> NewArrayElementList() override { return new ArrayElementListImpl(st_); }
    Ref<ArrayElement> NewArrayElement() override { return new ArrayElementImpl(st_); }
    Ref<UnitRelation> NewUnitRelation() override { return new UnitRelationImpl(st_); }
    Ref<RefreshRelation> NewRefreshRelation() override { return new RefreshRelationImpl(st_); }
    Ref<RelationRefList> NewRelationRefList() override { return new RelationRefListImpl(st_); }
    Ref<Menu> NewMenu() override { return new MenuImpl(st_); }
    Ref<MenuItemList> NewMenuItemList() override { return new MenuItemListImpl(st_); }
    Ref<MenuItem> NewMenuItem() override { return new MenuItemImpl(st_); }
    Ref<Method> NewMethod() override { return new MethodImpl(st_); }
    Ref<KeyedCollection> NewKeyedCollection() override { return new KeyedCollectionImpl(); }
    Ref<Picture> NewPicture(std::int32_t w, std::int32_t h, const std::uint8_t* bgr, std::size_t size) override {
        // Width and height must be positive and the data exactly three bytes per pixel: a 4 by 2
        // picture needs 24 bytes, and 23 or 25 throws. The product is taken in size_t, so large
        // int32 sides do not overflow int arithmetic.
        if (w <= 0 || h <= 0 || bgr == nullptr || size != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
            throw HostError(kErrInvalidArg, "NewPicture", "picture data does not match its size");
        // The bytes are copied into the picture's own vector, so the caller's buffer need not
        // outlive the call.
        return new PictureImpl(w, h, std::vector<std::uint8_t>(bgr, bgr + size));
    }

private:
    HostState* st_;
};

class ErrorLogImpl final : public ErrorLog {
public:
    ErrorLogImpl(ReportedErrors* errors, HostState* st) : errors_(errors), st_(st) {}
    void ReportError(const Str& text) override {
        st_->log.call("ErrorLog.ReportError", text);
        // The text goes to the reported errors after the call is logged.
        errors_->report(text);
    }

private:
    ReportedErrors* errors_;
    HostState* st_;
};

class RegistryImpl final : public ItemRegistry {
public:
    RegistryImpl(ItemStore* items, HostState* st) : items_(items), st_(st) {}
    void Register(ItemHandle* handle) override {
        st_->log.call("ItemRegistry.Register", handle);
        // Only this host's handle implementation is accepted; a handle from another implementation
        // casts to null and is rejected with the unbound ones.
        auto* h = dynamic_cast<HandleImpl*>(handle);
        if (h == nullptr || !h->GetRef()) throw HostError(kErrInvalidArg, "ItemRegistry.Register", "not a bound item of this host");
        items_->add(h->item());
    }
    Ref<ItemHandle> Lookup(ItemRef* ref) override {
        st_->log.call("ItemRegistry.Lookup", ref);
        if (ref == nullptr) throw HostError(kErrPointer, "ItemRegistry.Lookup", "null reference");
        Str scratch;
        // scratch is passed for the name to be built in, so it stays in scope for as long as name
        // is used.
        StrView name = ref_name16(*ref, scratch);
        // The kind comes from the reference itself, so an item of the same name but another kind
        // is not found.
        Item* item = items_->find(name, static_cast<ItemKind>(ref->Kind()));
        if (item == nullptr)
            throw HostError(kErrInvalidArg, "ItemRegistry.Lookup", "no registered item named " + u8(name));
        return item->Handle();
    }

private:
    ItemStore* items_;
    HostState* st_;
};

class ComponentModelImpl final : public ComponentModel {
public:
    ComponentModelImpl(ReferenceHost* host, ItemStore* items, ReportedErrors* errors, HostState* st)
        : host_(host), st_(st), registry_(new RegistryImpl(items, st)), log_(new ErrorLogImpl(errors, st)) {}
    Ref<MethodContext> GetMethodContext(Unknown* obj, const Str& name) override {
        st_->log.call("ComponentModel.GetMethodContext", obj, name);
        return host_->make_method_context(obj, name);
    }
    Ref<ItemRegistry> Registry() override { return registry_; }
    Ref<ErrorLog> GetErrorLog() override { return log_; }

private:
    ReferenceHost* host_;
    HostState* st_;
    Ref<ItemRegistry> registry_;
    Ref<ErrorLog> log_;
};

class KernelImpl final : public Kernel {
public:
    KernelImpl(ItemStore* items, HostState* st) : items_(items), st_(st) {}

    Ref<Variable> GetVariable(ItemRef* ref) override {
        st_->log.call("Kernel.GetVariable", ref);
        // The static cast relies on lookup having found an item of exactly the kind asked for; the
        // same holds for the three getters below.
        return Ref<Variable>(static_cast<Variable*>(lookup(ref, ItemKind::Variable, "Kernel.GetVariable")));
    }
    Ref<ItemArray> GetArray(ItemRef* ref) override {
        st_->log.call("Kernel.GetArray", ref);
        return Ref<ItemArray>(static_cast<ItemArray*>(lookup(ref, ItemKind::ItemArray, "Kernel.GetArray")));
    }
    Ref<ItemCollection> GetCollection(ItemRef* ref) override {
        st_->log.call("Kernel.GetCollection", ref);
        return Ref<ItemCollection>(
            static_cast<ItemCollection*>(lookup(ref, ItemKind::Collection, "Kernel.GetCollection")));
    }
    Ref<Method> GetMethod(ItemRef* ref) override {
        st_->log.call("Kernel.GetMethod", ref);
        return Ref<Method>(static_cast<Method*>(lookup(ref, ItemKind::Method, "Kernel.GetMethod")));
    }

    Ref<ItemHandle> GetArrayElement(ItemArray* array, const Variant& index) override {
        st_->log.call("Kernel.GetArrayElement", array, index);
        if (array == nullptr) throw HostError(kErrPointer, "Kernel.GetArrayElement", "null array");
        // A bound array is computed first, so its elements follow the values held now.
        if (auto r = array->GetRef()) items_->ensure_computed(array, ItemKind::ItemArray);
        // A non-numeric index is not an error: it finds no element and gives null.
        if (!index.is_numeric()) return nullptr;
        const double want = index.as_double();
        Ref<ArrayElementList> elements = array->Elements();
        for (std::int32_t i = 0; i < elements->Count(); ++i) {
            Ref<ArrayElement> e = elements->Item(i);
            // Indexes are compared as doubles: a Variant holding 2.0 matches element index 2,
            // while 2.5 matches none. The first matching element wins.
            if (static_cast<double>(e->Index()) != want) continue;
            // Still null when the element's reference has no registered item.
            return resolve(e->GetRef().get());
        }
        return nullptr;
    }

    Ref<ItemHandle> GetCollectionMember(ItemCollection* collection, const Variant& member) override {
        st_->log.call("Kernel.GetCollectionMember", collection, member);
        if (collection == nullptr) throw HostError(kErrPointer, "Kernel.GetCollectionMember", "null collection");
        // As for arrays, a bound collection is computed before its members are read.
        if (collection->GetRef()) items_->ensure_computed(collection, ItemKind::Collection);
        if (!member.is_string()) return nullptr;
        Ref<MemberList> members = collection->Members();
        for (std::int32_t i = 0; i < members->Count(); ++i) {
            Ref<Member> m = members->Item(i);
            // Member names must match exactly; a non-string member or a name with no member gives
            // null.
            if (m->Name() == member.as_string()) return resolve(m->GetRef().get());
        }
        return nullptr;
    }

private:
    // The item, computed: of its kind's type (the store checks that before computing it).
    Item* lookup(ItemRef* ref, ItemKind kind, const char* where) {
        // Unlike resolve, a null reference or an unknown name throws here, and the found item is
        // computed before it is returned.
        if (ref == nullptr) throw HostError(kErrPointer, where, "null reference");
        Str scratch;
        StrView name = ref_name16(*ref, scratch);
        Item* item = items_->find(name, kind);
        if (item == nullptr)
            throw HostError(kErrInvalidArg, where, "no " + std::string(item_kind_name(kind)) + " named " + u8(name));
        items_->ensure_computed(item, kind);
        return item;
    }
    // Gives null for a null reference or an unregistered name, and leaves the item uncomputed.
    Ref<ItemHandle> resolve(ItemRef* ref) {
        if (ref == nullptr) return nullptr;
        Str scratch;
        Item* item = items_->find(ref_name16(*ref, scratch), static_cast<ItemKind>(ref->Kind()));
        return item ? item->Handle() : nullptr;
    }

    ItemStore* items_;
    HostState* st_;
};

}  // namespace

// The three services share the one state, store, error list and host; the component model alone
// also gets the host and the reported errors.
HostServices make_host_services(HostState& state, ItemStore& items, ReportedErrors& errors, ReferenceHost& host) {
    HostServices s;
    s.factory = new FactoryImpl(&state);
    s.kernel = new KernelImpl(&items, &state);
    s.component_model = new ComponentModelImpl(&host, &items, &errors, &state);
    return s;
}

}  // namespace ddc::runtime
