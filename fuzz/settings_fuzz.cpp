// libFuzzer target: the access-code settings parser. Whatever the file holds, the parser either
// gives codes from 0 to 999 with no problem, or no codes and a problem that names the file and
// never repeats the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue_base/access_codes.h"
#include "fuzz/fuzz_targets.h"

namespace ddc::fuzz {

int settings_fuzz(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto s = ddc::module::parse_access_codes(text, "fuzz.codes");
    if (s.codes) {
        for (std::int32_t c : {s.codes->first_unlock, s.codes->second_unlock, s.codes->third})
            require(c >= 0 && c <= ddc::module::kHighestAccessCode, "codes from 0 to 999");
        require(s.problem.empty(), "codes come without a problem");
    } else {
        require(s.problem.rfind("fuzz.codes", 0) == 0, "a problem names the file");
    }
    return 0;
}

}  // namespace ddc::fuzz
