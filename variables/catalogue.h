// The 235 variables in catalogue order: registration order and dispatch order.
#pragma once

#include <initializer_list>

#include "variables/rows_device.h"
#include "variables/rows_hart.h"
#include "variables/rows_internal.h"

namespace ddc::variables {

inline constexpr std::size_t kVariableCount = 235;

namespace detail {

template <std::size_t N>
constexpr std::array<VarSpec, N> join(std::initializer_list<std::span<const VarSpec>> parts) {
    std::array<VarSpec, N> out{};
    std::size_t k = 0;
    for (auto part : parts)
        for (const VarSpec& row : part) {
            if (k == N) throw "catalogue has more rows than declared";
            out[k++] = row;
        }
    if (k != N) throw "catalogue has fewer rows than declared";
    return out;
}

constexpr bool names_unique(std::span<const VarSpec> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].name == rows[j].name) return false;
    return true;
}

constexpr std::size_t count_if(std::span<const VarSpec> rows, auto pred) {
    std::size_t n = 0;
    for (const VarSpec& r : rows) n += pred(r) ? 1 : 0;
    return n;
}

}  // namespace detail

inline constexpr std::array<VarSpec, kVariableCount> kCatalogue = detail::join<kVariableCount>({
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

static_assert(detail::names_unique(kCatalogue), "variable names must be unique");
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.access == Access::Standard; }) == 93);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.access == Access::Untouched; }) == 43);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.validity == Validity::Untouched; }) ==
              62);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.validity == Validity::True; }) == 101);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) {
                  return r.validity == Validity::Element || r.validity == Validity::ZeroAdjust ||
                         r.validity == Validity::Interval;
              }) == 70);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.kind == Kind::Float; }) == 134);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.kind == Kind::Integer; }) == 23);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.kind == Kind::Unsigned; }) == 20);
static_assert(detail::count_if(kCatalogue, [](const VarSpec& r) { return r.kind == Kind::Enumerated; }) == 51);

}  // namespace ddc::variables
