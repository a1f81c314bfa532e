// libFuzzer's entry: the target's body, chosen by DDC_FUZZ_BODY when the target is built.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ddc::fuzz::DDC_FUZZ_BODY(data, size);
}
