// The entries of the module's per-kind name tables. Each catalogue declares and defines its own
// table; the front (module/dd_data_model.cpp) dispatches over them by exact, case-sensitive name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/module_api.h"

namespace ddc::module {

using namespace ddc::host;

// What every builder and body works with during one call from the host: the call's Kernel and
// ComponentModel and the factory the host handed over for new host objects. Kernel is null for the
// Init operations.
struct CallContext {
    Kernel* kernel;
    ComponentModel* cm;
    HostFactory* factory;
};

template <class T>
using Builder = void (*)(const CallContext&, T& obj);
using Body = void (*)(const CallContext&, const Str& name, Ref<Unknown>& obj, Bool16& in_abort);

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

// A kind's table in registration order, with the positions of its entries in name order (made
// when the module is compiled), so that a look-up by name builds nothing at run time.
template <class Entry>
struct Table {
    std::span<const Entry> entries;
    std::span<const std::uint16_t> by_name;
};

}  // namespace ddc::module
