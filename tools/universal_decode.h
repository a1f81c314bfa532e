// The host's own reading of universal command answers, for any HART device (no module needed).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hart/transport.h"

namespace ddc::tool {

// Command 0 (and 11): who the device is.
struct UniversalIdentity {
    uint16_t manufacturer = 0;
    uint16_t expanded_device_type = 0;  // manufacturer << 8 | device type before revision 7
    uint8_t device_type = 0;            // the low byte: the type within the maker's range
    uint8_t request_preambles = 0;
    uint8_t universal_revision = 0;
    uint8_t device_revision = 0;
    uint8_t software_revision = 0;
    uint8_t hardware_revision = 0;
    uint32_t device_id = 0;
    std::string describe() const;  // "manufacturer 0x11, device type 0xB8, device revision 5"
};
// nullopt when the payload is too short or does not start with 254.
std::optional<UniversalIdentity> decode_identity(std::span<const uint8_t> payload);

// Polls `poll_address` with command 0 on `link`: the identity, or nullopt when nothing sound
// answered.
std::optional<UniversalIdentity> poll_identity(hart::Transport& link, uint8_t poll_address);

// One universal command's answer as name/value lines; empty when not answered.
struct UniversalLine {
    std::string name, value;
};
// Sends command `command` (no request data) to the device with `id` and decodes what it
// understands of commands 1, 2, 3, 12, 13, 15, 16, 20 and 48. The error when it was not answered.
std::vector<UniversalLine> read_universal(hart::Transport& link, const UniversalIdentity& id, uint8_t command,
                                          std::string& error);

}  // namespace ddc::tool
