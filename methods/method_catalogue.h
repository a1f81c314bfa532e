// The 50 methods in registration order: attributes (label and class flag) and the bound body.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "catalogue_base/table_helpers.h"
#include "methods/bodies.h"
#include "methods/element_selection.h"

namespace ddc::methods {

// Negative because 0 is a real class flag, used by WriteTrigger_ClearMemory.
inline constexpr std::int32_t kNoFlag = -1;

// One method's attributes and body. An empty label is never written (no method of this device has
// an intentionally empty label); kNoFlag leaves the class flags as the host created them.
struct MethodRow {
    std::string_view name;
    std::string_view label = {};
    std::int32_t class_flag = kNoFlag;
    // Set on __DDC__init_unit_table, WriteTrigger_ClearMemory and all 33 selection rows.
    bool label_first = false;  // label written before the flags (same result, different call order)
    // Each row in the tables below sets it.
    module::Body body = nullptr;
};

// Thirteen rows, occupying indices 0 to 12 of kMethodRows.
inline constexpr MethodRow kLeadingRows[] = {
    {.name = "invokeRefresh", .body = &bodies::invoke_refresh},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset", .body = &bodies::invoke_refresh_after_reset},
    {.name = "GlobalBehavior_Reseting", .body = &bodies::reseting},
    {.name = "GlobalBehavior_Static_Refresh", .body = &bodies::static_refresh},
    {.name = "set__DDC__DTM_is_online", .body = &bodies::set_dtm_is_online},
    {.name = "__DDC__init_unit_table", .label = "not important", .class_flag = 2, .label_first = true,
     .body = &bodies::init_unit_table},
    {.name = "__DDC__init_download", .label = "Actions on initiating Download", .body = &bodies::init_download},
    {.name = "__DDC__pre_download", .label = "Actions before Download", .body = &bodies::pre_download},
    {.name = "__DDC__post_download", .label = "Actions after Download", .body = &bodies::post_download},
    {.name = "__DDC__init_upload", .label = "Actions on initiating Upload", .body = &bodies::init_upload},
    {.name = "__DDC__pre_upload", .label = "Actions before Upload", .class_flag = 5, .body = &bodies::pre_upload},
    {.name = "__DDC__post_upload", .label = "Actions after Upload", .class_flag = 5, .body = &bodies::post_upload},
    {.name = "WriteTrigger_ClearMemory", .label = "Write trigger to device and reset local variable",
     .class_flag = 0, .label_first = true, .body = &bodies::write_trigger_clear_memory},
};

// These four carry no label and no flag, so only their bodies are bound; they take indices 46 to
// 49.
inline constexpr MethodRow kTrailingRows[] = {
    {.name = "parProtectCode_post_edit", .body = &bodies::protect_code_post_edit},
    {.name = "post_edit_parPVUpperSensorLimit", .body = &bodies::post_edit_upper_sensor_limit},
    {.name = "post_edit_parCalibrationSelect", .body = &bodies::post_edit_calibration_select},
    {.name = "post_read_device_type", .body = &bodies::post_read_device_type},
};

// 13 + 33 + 4 = 50.
inline constexpr std::size_t kMethodCount = std::size(kLeadingRows) + kSelectionMethodCount + std::size(kTrailingRows);
static_assert(kMethodCount == 50);

// Built at compile time by copying the leading rows, generating the selection rows and copying the
// trailing rows into one array.
inline constexpr auto kMethodRows = [] {
    std::array<MethodRow, kMethodCount> rows{};
    std::size_t i = 0;
    for (const MethodRow& r : kLeadingRows) rows[i++] = r;
    // Each selection method gets its own instance select_element_body<I>, so a plain function
    // pointer can carry its row index. The comma fold runs left to right, so the rows keep
    // kSelectionMethods order from index 13.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((rows[i++] = MethodRow{.name = kSelectionMethods[I].name.view(),
                                .label = kSelectionMethods[I].label.view(),
                                .class_flag = kSelectionClassFlag,
                                .label_first = true,
                                .body = &select_element_body<I>}),
         ...);
    }(std::make_index_sequence<kSelectionMethodCount>{});
    // Written after the selection rows, so i has reached 46 here.
    for (const MethodRow& r : kTrailingRows) rows[i++] = r;
    return rows;
}();

// A duplicate name anywhere among the 50 rows fails compilation.
static_assert(module::names_unique(kMethodRows));
// Spot-checks the boundaries: the first selection row, CS_20 as the 17th calibration row, the last
// volume row and the first trailing row.
static_assert(kMethodRows[13].name == "set_element_CS_1" && kMethodRows[29].name == "set_element_CS_20" &&
              kMethodRows[45].name == "set_element_EP_16" && kMethodRows[46].name == "parProtectCode_post_edit");

}  // namespace ddc::methods
