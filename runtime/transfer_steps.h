// What the upload and the download share: the order of the list's entries by their actions, and
// the identity of the device as the host holds it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/items.h"
#include "runtime/data_set.h"
#include "runtime/reference_host.h"

namespace ddc::runtime {

// The methods of a variable's actions of one list, in order.
std::vector<std::string> action_methods(ReferenceHost& host, const std::string& name, host::ActionList which);
// The names of a variable's actions of one list, as one key ("" when it has none).
std::string action_key(ReferenceHost& host, const std::string& name, host::ActionList which);
// Entries in the order they are handled: each entry with actions pulls every later entry with the
// same actions in behind it, so that one selection serves them all.
std::vector<std::vector<std::size_t>> plan_steps(ReferenceHost& host, const std::vector<std::string>& names,
                                                 host::ActionList which);
// Manufacturer, device type, revision, device id and tag as the host holds them.
DeviceIdentity identity_of(ReferenceHost& host);

}  // namespace ddc::runtime
