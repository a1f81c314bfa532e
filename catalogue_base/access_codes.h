// The device's access codes (protect codes). They are a setting, not literals in the rules: the
// defaults below apply unless a file "DDC11_B8_0501.codes" beside the module file overrides them.
// The file holds lines "first_unlock=862", "second_unlock=958", "third=827" (each exactly once,
// codes 0 to 999); '#' starts a comment. Only a missing file means the defaults: a file that is
// present but unusable (a malformed line, a code out of range, a code left unset, an empty or
// comment-only file, binary data, a folder instead of a file, a link to nothing) fails closed: no
// code is in force and no access level is granted until it is fixed; access_codes_problem() says
// what is wrong, naming the file and the line. A file never mixes its codes with the defaults.
// Codes are never logged or shown by the module, not even in a problem report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ddc::module {

struct AccessCodes {
    std::int32_t first_unlock = 862;   // unlocks writing of the standard parameters
    std::int32_t second_unlock = 958;  // also unlocks positions and the service menu
    std::int32_t third = 827;          // written back to the device as it is
};

inline constexpr std::int32_t kHighestAccessCode = 999;
inline constexpr const char* kAccessCodesFileName = "DDC11_B8_0501.codes";

// The outcome of reading the setting: the codes, or (codes empty) the reason naming the file and line.
struct AccessCodeSetting {
    std::optional<AccessCodes> codes;
    std::string problem;
    std::string file;  // the file the codes come from; empty for the built-in codes
};

enum class AccessCode : std::uint8_t { FirstUnlock, SecondUnlock, Third };

// Parses the text of the settings file `file` (named in the problem report only).
AccessCodeSetting parse_access_codes(std::string_view text, std::string_view file);

// Reads the settings file at `path`: an absent file gives the defaults, anything present but
// unusable gives a problem.
AccessCodeSetting load_access_codes(const std::string& path);

// The setting in force, read once from the file beside the module.
const AccessCodeSetting& access_code_setting();

// The code in force, or nullopt while the setting is unusable.
std::optional<std::int32_t> access_code(AccessCode which);

// Whether `value` is that code; never true while the setting is unusable.
bool is_access_code(double value, AccessCode which);

// Empty when the setting is usable; otherwise what is wrong, naming the file and the line.
const std::string& access_codes_problem();

// The file whose codes are in force; empty when the built-in codes are (or none is, see the problem).
const std::string& access_codes_file();

}  // namespace ddc::module
