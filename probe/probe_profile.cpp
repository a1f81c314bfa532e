#include "probe/probe_profile.h"

namespace ddc::probe {

runtime::DeviceProfile probe_profile() {
    runtime::DeviceProfile p;
    // The protect code the user enters, the one the device holds, and the one a download keeps
    // while the device is unlocked.
    p.secrets = {"parProtectCode", "parProtectCode_DEVICE", "parProtectCode_BACKUP"};
    // "__DDC__init_download" sets the transfer mode to 2 (download active) once it unlocked the device.
    p.mode_variable = "UpDownloadMode";
    p.mode_unlocked = 2;
    p.download_code = runtime::DeviceProfile::CodeSwap{.user_code = "parProtectCode", .device_code = "parProtectCode_DEVICE"};
    // The device's calibration element: the device-wide zero adjustment, temperature, position,
    // resistance and resistance adjustment are those of the element the device has selected, which
    // need not be the one the host's own calibration selection names.
    p.selections = {{.host_selector = "parCalibrationSelect",
                     .device_selector = "parCalibrationSelect_DEVICE",
                     .dependents = {{.name = "parZeroAdjust", .per_element = "parZeroAdjust_"},
                                    {.name = "parTemperatureX", .per_element = ""},
                                    {.name = "parPositionX", .per_element = ""},
                                    {.name = "parResistanceX", .per_element = "parResistance_"},
                                    {.name = "ResistanceAdjust", .per_element = "ResistanceAdjust_"}}}};
    // The probe's descriptions route the members of pv, sv, tv and qv of these universal commands into
    // one 1-byte placeholder; the commands' own layouts put each float back in its place (command 15
    // would otherwise read write_protect from inside a range value).
    p.reply_layouts = {
        {.command = 1, .widths = {1, 1, 1, 4}},
        {.command = 2, .widths = {1, 1, 4, 4}},
        {.command = 3, .widths = {1, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4}},
        {.command = 14, .widths = {1, 1, 3, 1, 4, 4, 4}},
        {.command = 15, .widths = {1, 1, 1, 1, 1, 4, 4, 4, 1, 1}},
    };
    return p;
}

}  // namespace ddc::probe
