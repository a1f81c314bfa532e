// Carrying the protect code between the local variable and the device, and the two post-edit
// copies into device-side twins.
#include "methods/bodies.h"
#include "methods/body_frame.h"

namespace ddc::methods::bodies {

void protect_code_post_edit(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    write_back_protect_code(f, f.read("parProtectCode"));
}

// Each read of device_type refreshes the local protect code from the device.
void post_read_device_type(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.assign32("varIdx", 121);  // parProtectCode_DEVICE
    f.commit();
    if (!f.send(144)) return;
    f.copy("parProtectCode_DEVICE", "parProtectCode");
    f.commit();
}

void post_edit_upper_sensor_limit(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.copy("parPVUpperSensorLimit", "parPVUpperSensorLimit_DIAGNOSTIC");
    f.commit();
}

void post_edit_calibration_select(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.copy("parCalibrationSelect", "parCalibrationSelect_DEVICE");
    f.commit();
}

}  // namespace ddc::methods::bodies
