// The item kinds as ddtool names them on the command line.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/reference_host.h"

namespace ddc::tool {

struct KindName {
    host::ItemKind kind;
    std::string_view plural;    // --kind value and JSON key
    std::string_view singular;  // as shown beside an item
};

inline constexpr std::array<KindName, 8> kKindNames{{
    {host::ItemKind::Variable, "variables", "variable"},
    {host::ItemKind::Command, "commands", "command"},
    {host::ItemKind::Collection, "collections", "collection"},
    {host::ItemKind::Menu, "menus", "menu"},
    {host::ItemKind::Method, "methods", "method"},
    {host::ItemKind::UnitRelation, "relations", "unit relation"},
    {host::ItemKind::RefreshRelation, "relations", "refresh relation"},
    {host::ItemKind::ItemArray, "arrays", "array"},
}};

// Every registered name, kinds in the order above.
std::vector<std::string> all_item_names(const runtime::ReferenceHost& host);
// The kind of a registered item; throws UsageError with a suggestion for an unknown name.
host::ItemKind find_item_kind(const runtime::ReferenceHost& host, const std::string& name);
// "no variable named 'X'; did you mean 'Y'?": the one way every front end says so.
std::string unknown_variable_text(const runtime::ReferenceHost& host, const std::string& name);
// A registered variable; throws UsageError with unknown_variable_text otherwise.
void require_variable(const runtime::ReferenceHost& host, const std::string& name);

}  // namespace ddc::tool
