// Exact, case-sensitive name look-up over one kind's table.
#pragma once

#include <algorithm>
#include <string_view>

#include "catalogue_base/tables.h"
#include "host/text.h"

namespace ddc::module {

// Code-unit order of an ASCII table name against a name as the host passes it; a code unit
// outside ASCII orders after every ASCII one, so such a name matches nothing.
inline int compare_name(std::string_view table_name, host::StrView name) {
    const std::size_t n = std::min(table_name.size(), name.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(table_name[i]);
        const auto b = static_cast<std::uint32_t>(name[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return table_name.size() < name.size() ? -1 : table_name.size() > name.size() ? 1 : 0;
}

// The entry named `name` in the table that TableFn returns, or nullptr: a binary search over the
// table's name order.
template <auto TableFn>
const auto* find_entry(host::StrView name) {
    const auto table = TableFn();
    auto it = std::lower_bound(table.by_name.begin(), table.by_name.end(), name,
                               [&](std::uint16_t i, host::StrView n) { return compare_name(table.entries[i].name, n) < 0; });
    using Entry = typename decltype(table.entries)::value_type;
    if (it == table.by_name.end() || compare_name(table.entries[*it].name, name) != 0) return static_cast<const Entry*>(nullptr);
    return &table.entries[*it];
}

}  // namespace ddc::module
