// The per-kind name tables of the module. Each catalogue folder defines its table function; the
// front (dd_data_model.cpp) dispatches over them by exact, case-sensitive name.
#pragma once

#include <span>
#include <string_view>

#include "host/module_api.h"

namespace ddc::module {

using namespace ddc::host;

// What every builder and body works with: the call's Kernel and ComponentModel and the factory the
// host handed over for new host objects. Kernel is null for the Init operations.
struct Host {
    Kernel* kernel;
    ComponentModel* cm;
    HostFactory* factory;
};

template <class T>
using Builder = void (*)(const Host&, T& obj);
using Body = void (*)(const Host&, const Str& name, Ref<Unknown>& obj, Bool16& in_abort);

struct VariableEntry {
    std::string_view name;
    Builder<Variable> attrs;
    Builder<Variable> validity;
};
struct CommandEntry {
    std::string_view name;
    Builder<Command> attrs;
};
struct CollectionEntry {
    std::string_view name;
    Builder<ItemCollection> attrs;
};
struct MenuEntry {
    std::string_view name;
    Builder<Menu> attrs;
};
struct MethodEntry {
    std::string_view name;
    Builder<Method> attrs;
    Builder<Method> validity;
    Body body;
};
struct ArrayEntry {
    std::string_view name;
    Builder<ItemArray> attrs;
};
struct UnitRelationEntry {
    std::string_view name;
    Builder<UnitRelation> attrs;
};
struct RefreshRelationEntry {
    std::string_view name;
    Builder<RefreshRelation> attrs;
};
// Relations are registered in one list that mixes the two kinds.
struct RelationRegistration {
    std::string_view name;
    ItemKind kind;
};

// Registration order = dispatch order for every kind.
std::span<const VariableEntry> variable_table();              // variables/
std::span<const CommandEntry> command_table();                // commands/
std::span<const CollectionEntry> collection_table();          // structures/
std::span<const ArrayEntry> array_table();                    // structures/
std::span<const UnitRelationEntry> unit_relation_table();     // structures/
std::span<const RefreshRelationEntry> refresh_relation_table();  // structures/
std::span<const RelationRegistration> relation_registrations();  // structures/
std::span<const MenuEntry> menu_table();                      // menus/
std::span<const MethodEntry> method_table();                  // methods/

// Body dispatch, also used by method bodies to run abort methods.
void execute_method_body(const Host& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort);

}  // namespace ddc::module
