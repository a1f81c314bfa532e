#include "runtime/device_profile.h"

#include <algorithm>

namespace ddc::runtime {

bool DeviceProfile::is_secret(std::string_view name) const {
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
}

const DeviceProfile::Selection* DeviceProfile::selection_of(std::string_view name,
                                                            const Selection::Dependent** dependent) const {
    for (const Selection& s : selections)
        for (const Selection::Dependent& d : s.dependents)
            if (d.name == name) {
                if (dependent) *dependent = &d;
                return &s;
            }
    return nullptr;
}

const std::vector<std::size_t>* DeviceProfile::reply_widths(int command, std::size_t items) const {
    for (const ReplyLayout& l : reply_layouts)
        if (l.command == command && l.widths.size() == items) return &l.widths;
    return nullptr;
}

}  // namespace ddc::runtime
