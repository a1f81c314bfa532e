// What the host knows of one device beyond its descriptions: which variables hold secrets, how a
// download unlocks it, and the reply layouts that mend a known fault of its descriptions. Whoever
// loads a module hands its profile to the host (ReferenceHost::load), which the host's sessions
// share; any other module runs with the empty profile, handled by the descriptions alone. Nothing
// is process-wide, so hosts of different modules live side by side.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::runtime {

struct DeviceProfile {
    // Variables whose values are access codes: masked in traces, logs, errors and data sets.
    std::vector<std::string> secrets;

    // The download's unlocked state. The hook "__DDC__init_download" unlocks the device and records
    // that in `mode_variable` (`mode_unlocked` once it did); with no mode variable, a hook whose
    // commands all succeeded counts as having unlocked it.
    std::string mode_variable;
    double mode_unlocked = 0;
    // While judging which entries a download may write, the device's code (`device_code`) stands in
    // for the user's (`user_code`): the handling follows the code the device is unlocked with.
    struct CodeSwap {
        std::string user_code;
        std::string device_code;
    };
    std::optional<CodeSwap> download_code;

    // Reply widths, status bytes first, of commands whose descriptions route several values into one
    // placeholder of another width. Taken from the placeholder's type, every later field would
    // shift; with these, an item whose own width differs is a placeholder and is not stored.
    struct ReplyLayout {
        int command = -1;
        std::vector<std::size_t> widths;  // one per reply item
    };
    std::vector<ReplyLayout> reply_layouts;

    // A selection the device keeps beside the host's own choice of it: the values of `dependents`
    // belong to the element the device has selected, whatever the host chose.
    struct Selection {
        std::string host_selector;    // the user's choice, held by the host alone
        std::string device_selector;  // what the device has selected
        struct Dependent {
            std::string name;
            // Stem of the same value named per element (stem + element number, the code plus one);
            // empty when there is none.
            std::string per_element;
        };
        std::vector<Dependent> dependents;
    };
    std::vector<Selection> selections;

    bool is_secret(std::string_view name) const;
    // The selection `name` depends on, and how; null when it depends on none.
    const Selection* selection_of(std::string_view name, const Selection::Dependent** dependent = nullptr) const;
    // The layout of `command` with `items` reply items; null when the profile has none.
    const std::vector<std::size_t>* reply_widths(int command, std::size_t items) const;
    // The whole profile as text: two hosts with the same fingerprint know the same of the device.
    std::string fingerprint() const;
};

}  // namespace ddc::runtime
