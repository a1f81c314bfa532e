// The fuzz targets' bodies, one function each: libFuzzer calls them through a thin entry
// (libfuzzer_entry.cpp), and the normal test suite replays the committed inputs through them, so
// their properties guard every build, not only the clang one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace ddc::fuzz {

// A property a target checks did not hold. Thrown rather than aborting, so that a replay names
// the input; under libFuzzer an escaping exception ends the run as a crash all the same.
struct PropertyBroken : std::logic_error {
    using std::logic_error::logic_error;
};

inline void require(bool ok, const char* what) {
    if (!ok) throw PropertyBroken(what);
}

using Body = int (*)(const std::uint8_t* data, std::size_t size);

int data_set_fuzz(const std::uint8_t* data, std::size_t size);
int frame_fuzz(const std::uint8_t* data, std::size_t size);
int hartip_fuzz(const std::uint8_t* data, std::size_t size);
int key_values_fuzz(const std::uint8_t* data, std::size_t size);
int settings_fuzz(const std::uint8_t* data, std::size_t size);
int simulator_fuzz(const std::uint8_t* data, std::size_t size);
int value_codec_fuzz(const std::uint8_t* data, std::size_t size);
int value_parse_fuzz(const std::uint8_t* data, std::size_t size);

struct Target {
    std::string_view name;  // also the folder of its inputs under fuzz/corpus and fuzz/regressions
    Body body;
};

inline constexpr Target kTargets[] = {
    {"data_set_fuzz", &data_set_fuzz},     {"frame_fuzz", &frame_fuzz},
    {"hartip_fuzz", &hartip_fuzz},         {"key_values_fuzz", &key_values_fuzz},
    {"settings_fuzz", &settings_fuzz},     {"simulator_fuzz", &simulator_fuzz},
    {"value_codec_fuzz", &value_codec_fuzz}, {"value_parse_fuzz", &value_parse_fuzz},
};

}  // namespace ddc::fuzz
