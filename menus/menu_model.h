// Menu descriptors: one row per menu, one row per entry. The generic builder (menu_builder.cpp)
// interprets them; the catalogues (device_menus.h, standard_menus.h) are plain data.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue_base/fixed_text.h"

namespace ddc::menus {

using module::FixedText;
using module::ItemName;

// What an entry points at.
enum class Target : std::uint8_t {
    Variable,  // named item, ItemKind 0
    Menu,      // named item, ItemKind 2 (in an offline twin: the "_OFFLINE" twin of that menu)
    Element,   // member `name` of TEMPERATURE_ELEMENTS[parCalibrationSelect]
    DtmData,   // member `name` of the collection DTMData
};

// Conditions on the device's current values. Each base condition is evaluated at most once per
// build (at its first use); the negated forms reuse that result, like the else branch of an if.
enum class Cond : std::uint8_t {
    Always,
    ServiceAccess,     // parProtectCode = second unlock code
    PositionEditable,  // parKindOfInterval = 1 and parProtectCode = second unlock code
    PositionLocked,    // not PositionEditable
    Unlocked,          // (parProtectCode = first or second unlock code) and parCustodyMode = 0
    Locked,            // not Unlocked
};

// Longest diagnostic: the offline source, its position and the "must evaluate to" message.
using ReportText = FixedText<112>;

// The two diagnostic texts of one element entry: its DD source position and the message.
struct ReportTexts {
    ReportText nothing;  // the element or member does not exist
    ReportText kind;     // the member is not a variable, menu, edit display or method
};

enum class Source : std::uint8_t { OnlineM, OfflineMNew };

constexpr std::string_view source_name(Source s) {
    return s == Source::OnlineM ? "11/ba/0401/OnlineM" : "11/ba/0401/OfflineMNew";
}

// "source:  49, 60: " -- source, colon, blank, line and column right-aligned in three characters.
constexpr ReportText position_prefix(Source source, int line, int column) {
    ReportText t(source_name(source));
    t.append(": ").append_number(line, 3).append(",").append_number(column, 3).append(": ");
    return t;
}

constexpr ReportTexts make_report_texts(Source source, int line, int column) {
    ReportTexts r{position_prefix(source, line, column), position_prefix(source, line, column)};
    r.nothing.append("reference evaluates to Nothing");
    r.kind.append("reference must evaluate to variables, menus, edit displays, or methods ");
    return r;
}

// Texts of the entry written at (line, column) of the given source.
template <Source S, int Line, int Column>
inline constexpr ReportTexts at = make_report_texts(S, Line, Column);

struct EntryRow {
    std::string_view name;                 // item name; member name for Element and DtmData
    Target target = Target::Variable;
    Cond shown = Cond::Always;             // appended only while this holds
    bool read_only = false;                // qualifier 1
    const ReportTexts* reports = nullptr;  // Element entries only
};

struct MenuRow {
    std::string_view name;
    std::string_view label;
    std::span<const EntryRow> entries;
    // Offline twins: menu entries name the menus' "_OFFLINE" twins, and these differences apply.
    bool offline_twin = false;
    bool all_read_only = false;
    std::string_view left_out = {};   // entry dropped
    std::string_view read_only = {};  // entry made read-only
};

// ---------------------------------------------------------------- building the tables

// Variable entries for elements First..Last (1-based) of a family; the names must have static storage.
template <std::size_t First, std::size_t Last>
constexpr std::array<EntryRow, Last - First + 1> variables(const std::array<ItemName, 16>& names,
                                                           bool read_only = false, Cond shown = Cond::Always) {
    std::array<EntryRow, Last - First + 1> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {.name = names[First - 1 + i].view(), .shown = shown, .read_only = read_only};
    return out;
}

// A hand-written list of rows, as an array that join() accepts.
template <std::size_t N>
constexpr std::array<EntryRow, N> rows(const EntryRow (&list)[N]) {
    std::array<EntryRow, N> out{};
    std::copy(list, list + N, out.begin());
    return out;
}

template <std::size_t... N>
constexpr auto join(const std::array<EntryRow, N>&... parts) {
    std::array<EntryRow, (N + ...)> out{};
    std::size_t next = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<std::ptrdiff_t>(next)), next += N), ...);
    return out;
}

template <std::size_t N>
constexpr std::size_t count_read_only(const std::array<EntryRow, N>& rows) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const EntryRow& r) { return r.read_only; }));
}

// The element families shared by several menus.
inline constexpr auto kTemperatureNames = module::numbered_series<16>("parTemperature");
inline constexpr auto kPositionNames = module::numbered_series<16>("parPosition");
inline constexpr auto kResistanceNames = module::numbered_series<16>("parResistance_");
inline constexpr auto kZeroAdjustNames = module::numbered_series<16>("parZeroAdjust_");
inline constexpr auto kResistanceAdjustNames = module::numbered_series<16>("ResistanceAdjust_");
inline constexpr auto kElementVolumeNames = module::numbered_series<16>("ElementVolume_");

}  // namespace ddc::menus
