// The device's access codes (protect codes). They are a setting, not literals in the rules: the
// defaults below apply unless a file "DDC11_B8_0501.codes" beside the module file overrides them.
// The file holds lines "first_unlock=862", "second_unlock=958", "third=827"; '#' starts a comment.
// Codes are never logged or shown by the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ddc::module {

struct AccessCodes {
    std::int32_t first_unlock = 862;   // unlocks writing of the standard parameters
    std::int32_t second_unlock = 958;  // also unlocks positions and the service menu
    std::int32_t third = 827;          // written back to the device as it is
};

// The codes in force, read once from the settings file (absent or unreadable file: defaults).
const AccessCodes& access_codes();

// Parses a settings text; a malformed line yields nullopt (the caller falls back to defaults).
std::optional<AccessCodes> parse_access_codes(std::string_view text);

}  // namespace ddc::module
