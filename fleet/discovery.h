// Finding the devices behind a gateway: command 0 to the gateway itself (polling address 0), its
// I/O system's capabilities (command 74: how many devices it has detected) and each sub-device's
// identity summary (command 84), then command 0 to each sub-device at its long address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace ddc::hart {
class Transport;
}

namespace ddc::fleet {

struct SubDevice {
    store::DeviceIdentity identity;
    int io_card = 0, channel = 0;     // the loop it is on, as the gateway says
    std::optional<int> poll_address;  // read (command 7) only when asked for
    std::string problem;              // why it could not be identified; identity then holds what 84 said
};

struct GatewayInventory {
    store::DeviceIdentity gateway;
    std::vector<SubDevice> devices;
};

// Throws std::runtime_error naming the command that failed when the gateway itself does not
// answer as an I/O system does. `poll_addresses`: also read each sub-device's polling address.
GatewayInventory discover(hart::Transport& link, bool poll_addresses);

// The ten hex digits (lower case, as the record keeps them) of a long address: the expanded device type's low 14 bits and the
// device id; empty when they make no usable address.
std::string unique_id_of(uint16_t expanded_device_type, uint32_t device_id);

}  // namespace ddc::fleet
