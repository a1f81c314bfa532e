/*
 * Describes device identities in words and classifies a data set's identity against a reference.
 * Make, type and revision decide OtherDevice first. Device id is compared only when those agree
 * and the reference is a unit, so a module reference never yields OtherUnit.
 */
#include "ops/ownership.h"

namespace ddc::ops {

namespace {

// Strips trailing blanks and NULs from a tag, so a tag made only of padding counts as absent in
// describe_device.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

std::string describe_device(const runtime::DeviceIdentity& id, bool with_unit) {
    std::string s = "manufacturer " + std::to_string(id.manufacturer_id) + ", device type " +
                    std::to_string(id.device_type) + ", revision " + std::to_string(id.device_revision);
    if (with_unit) {
        s += ", device id " + std::to_string(id.device_id);
        const std::string tag = trimmed(id.tag);
        if (!tag.empty()) s += ", tag " + tag;
    }
    return s;
}

Ownership ownership(const runtime::DeviceIdentity& reference, const runtime::DeviceIdentity& file, bool reference_is_unit) {
    Ownership out;
    // whose is filled for every result, even when match stays Same and problem stays empty.
    out.whose = describe_device(file);
    if (file.manufacturer_id != reference.manufacturer_id || file.device_type != reference.device_type ||
        file.device_revision != reference.device_revision) {
        out.match = OwnerMatch::OtherDevice;
        out.problem = "the data set is of another device (" + describe_device(file, false) + "), not of " +
                      describe_device(reference, false);
    } else if (reference_is_unit && file.device_id != reference.device_id) {
        out.match = OwnerMatch::OtherUnit;
        out.problem = "the data set is of another unit (device id " + std::to_string(file.device_id) +
                      (file.tag.empty() ? "" : ", tag " + trimmed(file.tag)) + ") than device id " +
                      std::to_string(reference.device_id) + (reference.tag.empty() ? "" : ", tag " + trimmed(reference.tag));
    }
    return out;
}

}  // namespace ddc::ops
