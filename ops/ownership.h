// Whose a data set is, judged against the device or the module it is used with, the same for every
// front end: a data set of another make, type or revision is refused by every use of it (its
// entries would be read through the wrong descriptions); one of another unit of the same type is
// used, and named wherever it is.
#pragma once

#include <string>

#include "runtime/data_set.h"

namespace ddc::ops {

enum class OwnerMatch {
    Same,         // the same unit, or no unit to tell (a module has none)
    OtherUnit,    // the same make, type and revision; another device id
    OtherDevice,  // another make, type or revision
};

struct Ownership {
    OwnerMatch match = OwnerMatch::Same;
    std::string whose;    // the data set's device, in words
    std::string problem;  // what differs, in words; empty when the match is Same
};

// "manufacturer 17, device type 184, revision 5, device id 369601, tag TT640" (the unit's parts when
// known).
std::string describe_device(const runtime::DeviceIdentity& id, bool with_unit = true);

// The data set `file` judged against `reference` (a connected device's identity, the other data
// set's, or the module's when `reference_is_unit` is false: then only make, type and revision count).
Ownership ownership(const runtime::DeviceIdentity& reference, const runtime::DeviceIdentity& file,
                    bool reference_is_unit);

}  // namespace ddc::ops
