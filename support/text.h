// Small text helpers shared by the link, the simulator and the tool.
#pragma once

#include <string_view>

namespace ddc::support {

// `s` without the blanks (spaces and tabs) at either end.
constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace ddc::support
