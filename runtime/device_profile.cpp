/*
 * Lookups over a device profile's lists, and a text form of the whole profile; each lookup is a
 * linear scan that returns the first match in list order.
 */
#include "runtime/device_profile.h"

#include <algorithm>

namespace ddc::runtime {

bool DeviceProfile::is_secret(std::string_view name) const {
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
}

const DeviceProfile::Selection* DeviceProfile::selection_of(std::string_view name,
                                                            const Selection::Dependent** dependent) const {
    // `dependent` is written only on a match, so after a null return it still holds what the
    // caller put there.
    for (const Selection& s : selections)
        for (const Selection::Dependent& d : s.dependents)
            if (d.name == name) {
                if (dependent) *dependent = &d;
                return &s;
            }
    return nullptr;
}

const std::vector<std::size_t>* DeviceProfile::reply_widths(int command, std::size_t items) const {
    // Both the command and the reply item count must match, so one command may have layouts for
    // several reply lengths.
    for (const ReplyLayout& l : reply_layouts)
        if (l.command == command && l.widths.size() == items) return &l.widths;
    return nullptr;
}

std::string DeviceProfile::fingerprint() const {
    // Lengths before names: no two profiles give the same text.
    std::string out;
    // Each string goes in as its length, a colon, the string and a space, so a string holding
    // spaces or bars cannot be read as two.
    auto add = [&](std::string_view s) { out += std::to_string(s.size()) + ':' + std::string(s) + ' '; };
    for (const std::string& s : secrets) add(s);
    out += "| ";
    add(mode_variable);
    out += std::to_string(mode_unlocked) + " | ";
    // An absent code swap adds nothing, while one with empty codes adds two empty entries, so the
    // two fingerprints differ.
    if (download_code) {
        add(download_code->user_code);
        add(download_code->device_code);
    }
    out += "| ";
    for (const ReplyLayout& l : reply_layouts) {
        out += std::to_string(l.command) + '(';
        for (std::size_t w : l.widths) out += std::to_string(w) + ',';
        out += ") ";
    }
    out += "| ";
    for (const Selection& s : selections) {
        add(s.host_selector);
        add(s.device_selector);
        for (const Selection::Dependent& d : s.dependents) {
            add(d.name);
            add(d.per_element);
        }
        out += "; ";
    }
    return out;
}

}  // namespace ddc::runtime
