// Cross-catalogue checks, at compile time: every name a row of one catalogue gives to another item
// is an item of the right kind in that item's catalogue. A typo in a row fails the build here
// instead of failing a host call at run time. Nothing in this file is code.
#include "catalogue_base/table_helpers.h"
#include "commands/command_catalogue.h"
#include "menus/menu_catalogue.h"
#include "methods/method_catalogue.h"
#include "structures/array_rows.h"
#include "structures/collection_rows.h"
#include "structures/relation_rows.h"
#include "variables/catalogue.h"

namespace ddc::module {

namespace {

constexpr NameSet kVariableNames(variables::kCatalogue);
constexpr NameSet kMethodNames(methods::kMethodRows);
constexpr NameSet kArrayNames(structures::kArrays);
constexpr NameSet kCollectionNames(structures::kCollections);

constexpr bool is_variable(std::string_view name) { return kVariableNames.contains(name); }
constexpr bool is_method(std::string_view name) { return kMethodNames.contains(name); }

// Look-ups answer with a position, not a pointer: comparing a pointer into a table with null is
// not a constant expression under the sanitizers' instrumentation.
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr std::size_t collection(std::string_view name) {
    for (std::size_t i = 0; i < structures::kCollections.size(); ++i)
        if (structures::kCollections[i].name.view() == name) return i;
    return kNone;
}

constexpr bool has_member(const structures::CollectionRow& c, std::string_view member) {
    for (const auto& m : c.members)
        if (m.name == member) return true;
    return false;
}

constexpr std::size_t array(std::string_view name) {
    for (std::size_t i = 0; i < structures::kArrays.size(); ++i)
        if (structures::kArrays[i].name.view() == name) return i;
    return kNone;
}

// The collection that element `index` of a collection array names, or kNone.
constexpr std::size_t element_collection(std::string_view array_name, int index) {
    const std::size_t a = array(array_name);
    if (a == kNone || structures::kArrays[a].target_kind != host::ItemKind::Collection) return kNone;
    for (const auto& e : structures::kArrays[a].elements)
        if (e.index == index) return collection(e.target.view());
    return kNone;
}

// Variables: action lists name methods; copied entry texts name a variable.
constexpr bool variable_rows_resolve() {
    for (const variables::VariableRow& r : variables::kCatalogue) {
        const variables::Actions& a = r.actions;
        for (std::string_view m : {a.post_edit, a.pre_read, a.post_read, a.pre_write, a.post_write})
            if (!m.empty() && !is_method(m)) return false;
        if (!r.copy_texts_from.empty() && !is_variable(r.copy_texts_from)) return false;
    }
    return true;
}

constexpr bool data_item_resolves(const commands::DataItemRow& item) {
    using commands::Form;
    switch (item.form) {
        case Form::Constant: return true;
        case Form::Variable:
        case Form::IndexItem: return is_variable(item.variable);
        case Form::ArrayElement: return kArrayNames.contains(item.array) && is_variable(item.variable);
        case Form::DynamicMember: {
            const std::size_t c = element_collection("dynamic_variables", item.element);
            return c != kNone && has_member(structures::kCollections[c], item.member);
        }
    }
    return false;
}

// Commands: every data item of every transaction names an existing variable, array or member.
constexpr bool command_rows_resolve() {
    for (const commands::CommandRow& c : commands::kCommands)
        for (const commands::TransactionRow& t : c.transactions) {
            for (const commands::DataItemRow& item : t.request)
                if (!data_item_resolves(item)) return false;
            for (const commands::DataItemRow& item : t.reply)
                if (!data_item_resolves(item)) return false;
        }
    return true;
}

// Arrays: every element names an item of the array's element kind.
constexpr bool array_rows_resolve() {
    for (const structures::ArrayRow& a : structures::kArrays)
        for (const structures::ElementRow& e : a.elements) {
            const bool found = a.target_kind == host::ItemKind::Collection ? kCollectionNames.contains(e.target.view())
                                                                           : is_variable(e.target.view());
            if (!found) return false;
        }
    return true;
}

// Collections: every member names a variable.
constexpr bool collection_rows_resolve() {
    for (const structures::CollectionRow& c : structures::kCollections)
        for (const structures::MemberRow& m : c.members)
            if (!is_variable(m.variable.view())) return false;
    return true;
}

constexpr bool all_variables(std::span<const ItemName> names) {
    for (const ItemName& n : names)
        if (!is_variable(n.view())) return false;
    return true;
}

// Relations: the unit variable and every listed variable exist; registrations and rows agree.
constexpr bool relation_rows_resolve() {
    for (const structures::UnitRelationRow& r : structures::kUnitRelations)
        if (!is_variable(r.unit_variable) || !all_variables(r.variables)) return false;
    for (const structures::RefreshRelationRow& r : structures::kRefreshRelations)
        if (!all_variables(r.update) || !all_variables(r.watch)) return false;
    return true;
}

// Menus: variable entries name variables (menu entries are checked with the menu catalogue);
// element entries name a member of every record TEMPERATURE_ELEMENTS can select; DTMData entries
// name a member of DTMData.
constexpr bool menu_rows_resolve() {
    const std::size_t dtm_data = collection("DTMData");
    const std::size_t elements = array("TEMPERATURE_ELEMENTS");
    if (dtm_data == kNone || elements == kNone) return false;
    for (const menus::MenuRow& m : menus::kMenus)
        for (const menus::EntryRow& e : m.entries) {
            switch (e.target) {
                case menus::Target::Variable:
                    if (!is_variable(e.name)) return false;
                    break;
                case menus::Target::Menu: break;
                case menus::Target::Element:
                    for (const structures::ElementRow& el : structures::kArrays[elements].elements) {
                        const std::size_t c = collection(el.target.view());
                        if (c == kNone || !has_member(structures::kCollections[c], e.name)) return false;
                    }
                    break;
                case menus::Target::DtmData:
                    if (!has_member(structures::kCollections[dtm_data], e.name)) return false;
                    break;
            }
        }
    return true;
}

// Methods: the selection methods point existing selector variables at an element.
constexpr bool method_rows_resolve() {
    for (const methods::SelectionMethod& s : methods::kSelectionMethods)
        if (!is_variable(s.selector)) return false;
    return true;
}

static_assert(variable_rows_resolve(), "a variable's action names no method, or its texts no variable");
static_assert(command_rows_resolve(), "a command's data item names no variable, array or member");
static_assert(array_rows_resolve(), "an array element names no item of the array's kind");
static_assert(collection_rows_resolve(), "a collection member names no variable");
static_assert(relation_rows_resolve(), "a relation names no variable");
static_assert(menu_rows_resolve(), "a menu entry does not resolve");
static_assert(method_rows_resolve(), "a selection method's selector is no variable");

}  // namespace

}  // namespace ddc::module
