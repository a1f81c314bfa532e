/*
 * DDDataModel answers the host's calls for the items of the device description. Each Init method
 * walks one kind's static table. For every entry it makes a host object through the factory, gives
 * it an ItemRef with the entry's name and kind, and registers the object's handle in the
 * ComponentModel registry. Commands and relations also add their refs to a list the caller passes
 * in. Each Compute method takes an object the host already made, looks its name up exactly in that
 * kind's table, runs the entry's builder on it and returns the same object. The validity methods
 * run the entry's rule and then report the object's Valid flag.
 */
#include "module/dd_data_model.h"

#include <string>

#include "catalogue_base/name_index.h"
#include "catalogue_base/table_helpers.h"
#include "catalogue_base/tables.h"
#include "commands/command_table.h"
#include "menus/menu_table.h"
#include "methods/method_table.h"
#include "structures/structure_tables.h"
#include "variables/variable_table.h"

namespace ddc::module {

namespace {

// A null argument that the operation needs fails the call with a host error naming the operation
// and the argument, as a failed host call would, instead of taking the host process down.
void need(const void* argument, const char* operation, const char* name) {
    // Only a null pointer fails, and the pointee is never read. For example, need(nullptr,
    // "InitCommands", "CommandList") throws with the source "DDDataModel.InitCommands" and the
    // text "InitCommands: CommandList is null".
    if (argument == nullptr)
        throw HostError(kErrPointer, std::string("DDDataModel.") + operation,
                        std::string(operation) + ": " + name + " is null");
}

// What every Compute operation that runs a builder needs: the Kernel its rules read through, the
// ComponentModel (error log, method contexts) and the object to fill.
void need_compute(Kernel* k, ComponentModel* cm, const void* obj, const char* operation) {
    // The checks run in this order, so when several arguments are null the error names the Kernel
    // first, then the ComponentModel.
    need(k, operation, "Kernel");
    need(cm, operation, "ComponentModel");
    need(obj, operation, "Obj");
}

// Registration steps shared by every kind: new object, ItemRef, (list append), SetRef, Register.
template <class T, class Entry, class New, class Bind>
void register_all(ComponentModel& cm, HostFactory& f, std::span<const Entry> table, ItemKind kind, New make_obj,
                  Bind bind, ItemRefList* list = nullptr) {
    // Entries are handled in table order, so registration order follows the table. An empty table
    // registers nothing and leaves the list unchanged.
    for (const Entry& e : table) {
        Ref<T> obj = make_obj(f);
        Ref<ItemRef> ref = item_ref(f, e.name, kind);
        // Only callers that pass a list get the ref added to it, and it is added before the object
        // is bound.
        if (list) list->Add(ref.get());
        // SetRef runs before Handle is taken, so the handle that gets registered belongs to an
        // object that already carries its ref.
        bind(*obj, ref.get());
        Ref<ItemHandle> handle = obj->Handle();
        cm.Registry()->Register(handle.get());
    }
}

// Name dispatch: the copy of Name, the exact look-up in the kind's own table, the builder on Obj.
template <auto TableFn, class T>
Ref<T> dispatch(const CallContext& host, const Str& name_in, Ref<T>& obj, const char* operation) {
    // All three pointers are checked before the name is read or the table searched.
    need_compute(host.kernel, host.cm, obj.get(), operation);
    const Str name = name_in;
    // For a name that is not in the table, find_entry yields null, no builder runs, and obj comes
    // back exactly as passed.
    if (const auto* e = find_entry<TableFn>(name)) e->attrs(host, *obj);
    return obj;
}

}  // namespace

// A new collection from the factory on each call; nothing is added to it here.
Ref<KeyedCollection> DDDataModel::GetCompilerAttrs() { return factory_->NewKeyedCollection(); }

// Both list arguments are ignored; variables go only into the registry.
void DDDataModel::InitVariables(ComponentModel* cm, ItemRefList*, ItemRefList*) {
    need(cm, "InitVariables", "ComponentModel");
    register_all<Variable>(*cm, *factory_, variable_table().entries, ItemKind::Variable,
                           [](HostFactory& f) { return f.NewVariable(); },
                           [](Variable& v, ItemRef* r) { v.SetRef(r); });
}

// Unlike the other kinds, commands need the caller's list. Each command's ref is appended to it,
// and SetRef also gets two zero arguments.
void DDDataModel::InitCommands(ComponentModel* cm, ItemRefList* commands, ItemRefList*) {
    need(cm, "InitCommands", "ComponentModel");
    need(commands, "InitCommands", "CommandList");
    register_all<Command>(*cm, *factory_, command_table().entries, ItemKind::Command,
                          [](HostFactory& f) { return f.NewCommand(); },
                          [](Command& c, ItemRef* r) { c.SetRef(r, 0, 0); }, commands);
}

// Collections are registered only, with no list.
void DDDataModel::InitCollections(ComponentModel* cm, ItemRefList*, ItemRefList*) {
    need(cm, "InitCollections", "ComponentModel");
    register_all<ItemCollection>(*cm, *factory_, collection_table().entries, ItemKind::Collection,
                                 [](HostFactory& f) { return f.NewItemCollection(); },
                                 [](ItemCollection& c, ItemRef* r) { c.SetRef(r); });
}

// Menus follow the same steps as collections.
void DDDataModel::InitMenus(ComponentModel* cm, ItemRefList*, ItemRefList*) {
    need(cm, "InitMenus", "ComponentModel");
    register_all<Menu>(*cm, *factory_, menu_table().entries, ItemKind::Menu, [](HostFactory& f) { return f.NewMenu(); },
                       [](Menu& m, ItemRef* r) { m.SetRef(r); });
}

// No edit displays are registered, and no argument is checked, so even a null ComponentModel
// returns quietly.
void DDDataModel::InitEditDisplays(ComponentModel*, ItemRefList*, ItemRefList*) {}

void DDDataModel::InitMethods(ComponentModel* cm, ItemRefList*, ItemRefList*) {
    need(cm, "InitMethods", "ComponentModel");
    register_all<Method>(*cm, *factory_, method_table().entries, ItemKind::Method,
                         [](HostFactory& f) { return f.NewMethod(); }, [](Method& m, ItemRef* r) { m.SetRef(r); });
}

// This cannot use register_all, because the concrete type changes from entry to entry. Both
// relation kinds share the one relations list.
void DDDataModel::InitRelations(ComponentModel* cm, ItemRefList*, ItemRefList* relations) {
    need(cm, "InitRelations", "ComponentModel");
    need(relations, "InitRelations", "RelationList");
    for (const RelationRegistration& e : relation_registrations()) {
        Ref<ItemHandle> handle;
        // An entry of kind UnitRelation makes a UnitRelation; an entry of any other kind makes a
        // RefreshRelation.
        if (e.kind == ItemKind::UnitRelation) {
            Ref<UnitRelation> rel = factory_->NewUnitRelation();
            Ref<ItemRef> ref = item_ref(*factory_, e.name, e.kind);
            relations->Add(ref.get());
            // Like commands, relations pass two zeros to SetRef after their ref has been listed.
            rel->SetRef(ref.get(), 0, 0);
            handle = rel->Handle();
        } else {
            Ref<RefreshRelation> rel = factory_->NewRefreshRelation();
            Ref<ItemRef> ref = item_ref(*factory_, e.name, e.kind);
            relations->Add(ref.get());
            rel->SetRef(ref.get(), 0, 0);
            handle = rel->Handle();
        }
        // Registration happens once per entry, after either branch has set the handle.
        cm->Registry()->Register(handle.get());
    }
}

// Arrays are registered only, from the array table.
void DDDataModel::InitArrays(ComponentModel* cm, ItemRefList*, ItemRefList*) {
    need(cm, "InitArrays", "ComponentModel");
    register_all<ItemArray>(*cm, *factory_, array_table().entries, ItemKind::ItemArray,
                            [](HostFactory& f) { return f.NewItemArray(); },
                            [](ItemArray& a, ItemRef* r) { a.SetRef(r); });
}

Ref<ItemArray> DDDataModel::ComputeArrayAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<ItemArray>& obj) {
    // Every Compute builder gets the same CallContext: the caller's kernel and model plus this
    // module's factory.
    return dispatch<array_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeArrayAttrs");
}

Ref<Command> DDDataModel::ComputeCmdAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Command>& obj) {
    return dispatch<command_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeCmdAttrs");
}

Ref<ItemCollection> DDDataModel::ComputeCollectionAttrs(Kernel* k, ComponentModel* cm, const Str& name,
                                                        Ref<ItemCollection>& obj) {
    return dispatch<collection_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeCollectionAttrs");
}

// Nothing is checked or built; the host's object is handed straight back.
Ref<Unknown> DDDataModel::ComputeEditDisplayAttrs(Kernel*, ComponentModel*, const Str&, Ref<Unknown>& obj) {
    return obj;  // this device has no edit displays
}

Ref<Menu> DDDataModel::ComputeMenuAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Menu>& obj) {
    return dispatch<menu_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeMenuAttrs");
}

Ref<Method> DDDataModel::ComputeMethodAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Method>& obj) {
    return dispatch<method_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeMethodAttrs");
}

Ref<RefreshRelation> DDDataModel::ComputeRefreshSpecifier(Kernel* k, ComponentModel* cm, const Str& name,
                                                          Ref<RefreshRelation>& obj) {
    // The look-up uses refresh_relation_table, not the relation_registrations list that
    // InitRelations walks.
    return dispatch<refresh_relation_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeRefreshSpecifier");
}

Ref<UnitRelation> DDDataModel::ComputeUnitSpecifier(Kernel* k, ComponentModel* cm, const Str& name,
                                                    Ref<UnitRelation>& obj) {
    // Unit relations likewise have their own table for building.
    return dispatch<unit_relation_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeUnitSpecifier");
}

Ref<Variable> DDDataModel::ComputeVarAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) {
    return dispatch<variable_table>(CallContext{k, cm, factory_.get()}, name, obj, "ComputeVarAttrs");
}

// Like edit displays, this hands obj back with no check.
Ref<Unknown> DDDataModel::ComputeWriteAsOneSpecifier(Kernel*, ComponentModel*, const Str&, Ref<Unknown>& obj) {
    return obj;  // this device has no write-as-one relations
}

void DDDataModel::ExecuteMethodBody(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj,
                                    Bool16& in_abort) {
    need_compute(k, cm, obj.get(), "ExecuteMethodBody");
    // in_abort is passed by reference, so the body may set it for the host to read after the call.
    execute_method_body(CallContext{k, cm, factory_.get()}, name, obj, in_abort);
}

Bool16 DDDataModel::ComputeMethodValidity(Kernel* k, ComponentModel* cm, const Str& name_in, Ref<Method>& obj) {
    need_compute(k, cm, obj.get(), "ComputeMethodValidity");
    // The look-up and the rule use this local copy of the name.
    const Str name = name_in;
    if (const auto* e = find_entry<method_table>(name)) e->validity(CallContext{k, cm, factory_.get()}, *obj);
    // For a name that has no entry, no rule runs and the object's existing Valid flag is returned.
    return obj->Valid();
}

Ref<Variable> DDDataModel::ComputeVarType(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) {
    need_compute(k, cm, obj.get(), "ComputeVarType");
    // ComputeVarAttrs checks the same pointers again, so a type request builds exactly what an
    // attribute request builds.
    return ComputeVarAttrs(k, cm, name, obj);
}

Bool16 DDDataModel::ComputeVarValidity(Kernel* k, ComponentModel* cm, const Str& name_in, Ref<Variable>& obj) {
    need_compute(k, cm, obj.get(), "ComputeVarValidity");
    const Str name = name_in;
    // Variables follow the same rule as methods: run the entry's validity rule if there is one,
    // then read Valid.
    if (const auto* e = find_entry<variable_table>(name)) e->validity(CallContext{k, cm, factory_.get()}, *obj);
    return obj->Valid();
}

}  // namespace ddc::module
