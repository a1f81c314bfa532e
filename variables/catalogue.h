// The 235 variables in catalogue order: registration order and dispatch order.
#pragma once

#include <initializer_list>

#include "catalogue_base/table_helpers.h"
#include "variables/rows_device.h"
#include "variables/rows_hart.h"
#include "variables/rows_internal.h"

namespace ddc::variables {

// This must equal the total rows of all parts joined below; join rejects any other count.
inline constexpr std::size_t kVariableCount = 235;

namespace detail {

// Copies the parts, in the order given, into one fixed array. Because kCatalogue is constexpr,
// reaching either throw stops compilation, so a count that is too high or too low becomes a build
// error.
template <std::size_t N>
constexpr std::array<VariableRow, N> join(std::initializer_list<std::span<const VariableRow>> parts) {
    std::array<VariableRow, N> out{};
    std::size_t k = 0;
    for (auto part : parts)
        for (const VariableRow& row : part) {
            if (k == N) throw "catalogue has more rows than declared";
            out[k++] = row;
        }
    if (k != N) throw "catalogue has fewer rows than declared";
    return out;
}

// Counts the rows for which pred is true; the static_asserts below use it at compile time.
constexpr std::size_t count_if(std::span<const VariableRow> rows, auto pred) {
    std::size_t n = 0;
    for (const VariableRow& r : rows) n += pred(r) ? 1 : 0;
    return n;
}

}  // namespace detail

// The order of these parts is the catalogue order, so moving a part changes both registration and
// dispatch order.
inline constexpr std::array<VariableRow, kVariableCount> kCatalogue = detail::join<kVariableCount>({
    kMeasuredHeadRows,
    kElementTemperatureRows,
    kSensorRows,
    kPositionRows,
    kConfigRows,
    kWorkingRows,
    kElementRows,
    kIndexHeadRows,
    kIndexRows,
    kInternalRows,
    kCommonTableRows,
    kUniversalRows,
});

static_assert(module::names_unique(kCatalogue), "variable names must be unique");
// These totals are pinned at compile time, so changing a row's access, validity or kind means
// updating the matching count here. For example, turning one R row into Standard makes this assert
// fail until 93 becomes 94.
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.access == Access::Standard; }) == 93);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.access == Access::Untouched; }) == 43);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.validity == Validity::Untouched; }) ==
              62);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.validity == Validity::True; }) == 101);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) {
                  return r.validity == Validity::Element || r.validity == Validity::ZeroAdjust ||
                         r.validity == Validity::Interval;
              }) == 70);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.kind == Kind::Float; }) == 134);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.kind == Kind::Integer; }) == 23);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.kind == Kind::Unsigned; }) == 20);
static_assert(detail::count_if(kCatalogue, [](const VariableRow& r) { return r.kind == Kind::Enumerated; }) == 51);

}  // namespace ddc::variables
