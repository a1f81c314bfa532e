// The 33 element-selection methods: each points the device's selector parameter at one element
// (the element number less one) with command 145 before the host reads or writes that element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "catalogue_base/tables.h"

namespace ddc::methods {

using module::CallContext;
using module::FixedText;
using module::ItemName;
using module::numbered;
using namespace ddc::host;

struct SelectionFamily {
    std::string_view prefix;
    std::string_view selector;  // device parameter that selects the element
    std::int32_t var_idx;       // its index for command 145
    std::array<int, 17> elements;
    std::size_t count;
};

inline constexpr SelectionFamily kCalibrationSelection{
    .prefix = "set_element_CS_",
    .selector = "parCalibrationSelect_DEVICE",  // parameter code 70
    .var_idx = 112,
    .elements = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20},  // 20: reference element
    .count = 17,
};
inline constexpr SelectionFamily kVolumeSelection{
    .prefix = "set_element_EP_",
    .selector = "ElementPoint",  // parameter code 53
    .var_idx = 83,
    .elements = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    .count = 16,
};

inline constexpr std::string_view kSelectionLabelPrefix = "Set right index in device for element ";
inline constexpr std::int32_t kSelectionClassFlag = 1;

struct SelectionMethod {
    ItemName name;
    FixedText<48> label;
    std::string_view selector;
    std::int32_t value;  // element number less one
    std::int32_t var_idx;
};

inline constexpr std::size_t kSelectionMethodCount = kCalibrationSelection.count + kVolumeSelection.count;

// Calibration family first, then the volume family, each in ascending element order.
inline constexpr auto kSelectionMethods = [] {
    std::array<SelectionMethod, kSelectionMethodCount> out{};
    std::size_t i = 0;
    for (const SelectionFamily* family : {&kCalibrationSelection, &kVolumeSelection}) {
        for (std::size_t k = 0; k < family->count; ++k, ++i) {
            const int n = family->elements[k];
            out[i].name = numbered(family->prefix, n);
            out[i].label.append(kSelectionLabelPrefix).append_number(n);
            out[i].selector = family->selector;
            out[i].value = n - 1;
            out[i].var_idx = family->var_idx;
        }
    }
    return out;
}();

// The one body shape of the family.
void select_element(const SelectionMethod& m, const CallContext& host, const Str& name, Ref<Unknown>& obj,
                    const Bool16& in_abort);

template <std::size_t I>
void select_element_body(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    select_element(kSelectionMethods[I], host, name, obj, in_abort);
}

}  // namespace ddc::methods
