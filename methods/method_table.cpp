// The 50 methods: registration order, attributes (label and class flag), validity and body.
#include <array>
#include <utility>

#include "host/text.h"
#include "methods/bodies.h"
#include "methods/element_selection.h"

namespace ddc::module {

namespace {

constexpr std::int32_t kNoFlag = -1;

// One method's attributes and body. An empty label is never written (no method of this device has
// an intentionally empty label); kNoFlag leaves the class flags as the host created them.
struct MethodRow {
    std::string_view name;
    std::string_view label = {};
    std::int32_t class_flag = kNoFlag;
    bool label_first = false;  // label written before the flags (same result, different call order)
    Body body = nullptr;
};

using namespace bodies;

constexpr MethodRow kLeadingRows[] = {
    {.name = "invokeRefresh", .body = &invoke_refresh},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset", .body = &invoke_refresh_after_reset},
    {.name = "GlobalBehavior_Reseting", .body = &reseting},
    {.name = "GlobalBehavior_Static_Refresh", .body = &static_refresh},
    {.name = "set__DDC__DTM_is_online", .body = &set_dtm_is_online},
    {.name = "__DDC__init_unit_table", .label = "not important", .class_flag = 2, .label_first = true,
     .body = &init_unit_table},
    {.name = "__DDC__init_download", .label = "Actions on initiating Download", .body = &init_download},
    {.name = "__DDC__pre_download", .label = "Actions before Download", .body = &pre_download},
    {.name = "__DDC__post_download", .label = "Actions after Download", .body = &post_download},
    {.name = "__DDC__init_upload", .label = "Actions on initiating Upload", .body = &init_upload},
    {.name = "__DDC__pre_upload", .label = "Actions before Upload", .class_flag = 5, .body = &pre_upload},
    {.name = "__DDC__post_upload", .label = "Actions after Upload", .class_flag = 5, .body = &post_upload},
    {.name = "WriteTrigger_ClearMemory", .label = "Write trigger to device and reset local variable",
     .class_flag = 0, .label_first = true, .body = &write_trigger_clear_memory},
};

constexpr MethodRow kTrailingRows[] = {
    {.name = "parProtectCode_post_edit", .body = &protect_code_post_edit},
    {.name = "post_edit_parPVUpperSensorLimit", .body = &post_edit_upper_sensor_limit},
    {.name = "post_edit_parCalibrationSelect", .body = &post_edit_calibration_select},
    {.name = "post_read_device_type", .body = &post_read_device_type},
};

constexpr std::size_t kMethodCount = std::size(kLeadingRows) + kSelectionMethodCount + std::size(kTrailingRows);
static_assert(kMethodCount == 50);

constexpr auto kRows = [] {
    std::array<MethodRow, kMethodCount> rows{};
    std::size_t i = 0;
    for (const MethodRow& r : kLeadingRows) rows[i++] = r;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((rows[i++] = MethodRow{.name = kSelectionMethods[I].name.view(),
                                .label = kSelectionMethods[I].label.view(),
                                .class_flag = kSelectionClassFlag,
                                .label_first = true,
                                .body = &select_element_body<I>}),
         ...);
    }(std::make_index_sequence<kSelectionMethodCount>{});
    for (const MethodRow& r : kTrailingRows) rows[i++] = r;
    return rows;
}();

constexpr bool names_unique() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        for (std::size_t j = i + 1; j < kRows.size(); ++j)
            if (kRows[i].name == kRows[j].name) return false;
    return true;
}
static_assert(names_unique());
static_assert(kRows[13].name == "set_element_CS_1" && kRows[29].name == "set_element_CS_20" &&
              kRows[45].name == "set_element_EP_16" && kRows[46].name == "parProtectCode_post_edit");

void write_label(Method& m, const MethodRow& row) {
    if (!row.label.empty()) m.SetLabel(u16(row.label));
}

// Clears all eleven flags before setting the method's own, so a rerun gives the same flags.
void write_class(Method& m, const MethodRow& row) {
    if (row.class_flag == kNoFlag) return;
    Ref<MethodClassFlags> flags = m.Class();
    for (std::int32_t i = 0; i < MethodClassFlags::kCount; ++i) {
        std::int32_t index = i;
        flags->Set(index, kFalse);
    }
    std::int32_t index = row.class_flag;
    flags->Set(index, kTrue);
}

template <std::size_t I>
void method_attrs(const Host&, Method& m) {
    const MethodRow& row = kRows[I];
    if (row.label_first) write_label(m, row);
    write_class(m, row);
    if (!row.label_first) write_label(m, row);
}

// No method of this device description is ever made invalid: the host's flag stands.
void leave_validity(const Host&, Method&) {}

constexpr auto kTable = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<MethodEntry, kMethodCount>{
        MethodEntry{.name = kRows[I].name, .attrs = &method_attrs<I>, .validity = &leave_validity,
                    .body = kRows[I].body}...};
}(std::make_index_sequence<kMethodCount>{});

}  // namespace

std::span<const MethodEntry> method_table() { return kTable; }

}  // namespace ddc::module
