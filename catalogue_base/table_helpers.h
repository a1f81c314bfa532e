// What every catalogue needs from the module: its rows turned into the front's dispatch table,
// compile-time name checks, a new item reference, and a variable's current value.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "catalogue_base/fixed_text.h"
#include "catalogue_base/tables.h"

namespace ddc::module {

// A row's name, whether it is written as a literal or produced by constexpr code.
constexpr std::string_view name_of(std::string_view name) { return name; }
template <std::size_t N>
constexpr std::string_view name_of(const FixedText<N>& name) {
    return name.view();
}

// ---------------------------------------------------------------- rows to dispatch table

namespace detail {

// `Fn(row, args...)` bound to row I of `Rows`: a plain function of the remaining arguments, whose
// address a table entry holds. The row is the first parameter of every builder.
template <auto& Rows, auto Fn, std::size_t I, class R, class Row, class... Args>
R call_with_row(Args... args) {
    return Fn(Rows[I], std::forward<Args>(args)...);
}

// The bound function's address; the signature is taken from Fn itself.
template <auto& Rows, auto Fn, std::size_t I, class R, class Row, class... Args>
constexpr auto bind_row(R (*)(const Row&, Args...)) {
    return &call_with_row<Rows, Fn, I, R, Row, Args...>;
}

template <class Entry, auto& Rows, std::size_t I, auto... Fns>
constexpr Entry entry_of() {
    return Entry{name_of(Rows[I].name), bind_row<Rows, Fns, I>(Fns)...};
}

}  // namespace detail

// The front's table for a catalogue: one Entry per row, in row order, holding the row's name and
// each of `Fns` bound to that row (attributes builder, then validity builder and body, as the
// Entry type lists them).
template <class Entry, auto& Rows, auto... Fns>
constexpr auto builder_table() {
    constexpr std::size_t n = std::size(Rows);
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Entry, n>{detail::entry_of<Entry, Rows, I, Fns...>()...};
    }(std::make_index_sequence<n>{});
}

// The positions of a table's entries in name order.
template <auto& Entries>
constexpr auto name_order() {
    std::array<std::uint16_t, std::size(Entries)> order{};
    static_assert(std::size(Entries) <= 0xFFFF, "a table's positions are 16-bit");
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
    std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) { return Entries[a].name < Entries[b].name; });
    return order;
}
template <auto& Entries>
inline constexpr auto kNameOrder = name_order<Entries>();

// The front's view of a table made by builder_table, with its name order.
template <auto& Entries>
constexpr auto table_of() {
    using Entry = typename std::remove_cvref_t<decltype(Entries)>::value_type;
    return Table<Entry>{Entries, kNameOrder<Entries>};
}

// ---------------------------------------------------------------- compile-time name checks

// The names of a table, sorted, for look-ups in static_asserts. Sorting once keeps every check
// O(log n) per reference, well inside the compilers' constant-evaluation limits.
template <std::size_t N>
class NameSet {
public:
    template <class Rows>
    constexpr explicit NameSet(const Rows& rows) {
        std::size_t i = 0;
        for (const auto& row : rows) names_[i++] = name_of(row.name);
        std::sort(names_.begin(), names_.end());
    }
    constexpr bool contains(std::string_view name) const {
        return std::binary_search(names_.begin(), names_.end(), name);
    }
    constexpr bool unique() const { return std::adjacent_find(names_.begin(), names_.end()) == names_.end(); }

private:
    std::array<std::string_view, N> names_{};
};

// Number of rows of a built-in or std::array table, as a constant.
template <class Rows>
struct RowCount;
template <class Row, std::size_t N>
struct RowCount<Row[N]> : std::integral_constant<std::size_t, N> {};
template <class Row, std::size_t N>
struct RowCount<std::array<Row, N>> : std::integral_constant<std::size_t, N> {};

template <class Rows>
NameSet(const Rows& rows) -> NameSet<RowCount<Rows>::value>;

// No two rows share a name.
template <class Rows>
constexpr bool names_unique(const Rows& rows) {
    return NameSet(rows).unique();
}

// ---------------------------------------------------------------- host helpers

// A new ItemRef naming `name` of `kind`.
Ref<ItemRef> item_ref(HostFactory& factory, std::string_view name, ItemKind kind);

// The registered variable `name`. A host that answers Nothing fails the operation (HostError naming
// the variable): every name the module reads is one of its own.
Ref<Variable> lookup_variable(const CallContext& host, std::string_view name);

// The current value of `name`, read afresh.
Variant current_value(const CallContext& host, std::string_view name);

}  // namespace ddc::module
