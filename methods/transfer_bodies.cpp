// Upload/download hooks and the bodies behind the host's reset, refresh and online notifications.
// They talk to the host through local DD variables only.
#include "catalogue_base/access_codes.h"
#include "methods/bodies.h"
#include "methods/body_frame.h"
#include "structures/array_rows.h"

namespace ddc::methods::bodies {

namespace {

constexpr std::int16_t kNoTransfer = 0;
constexpr std::int16_t kUploadActive = 1;
constexpr std::int16_t kDownloadActive = 2;
constexpr std::int16_t kAbortWriteProtect = 1;
constexpr std::int16_t kAbortCustodyMode = 2;
constexpr std::int16_t kRequestRefresh = -2;  // __DDC__INVOKEFUNCTIONID
constexpr std::int16_t kRefreshCountdown = 25;
// Positions in the device-wide parameter table that commands 144 and 145 carry.
constexpr std::int32_t kCustodyModeIndex = structures::device_param_index("parCustodyMode");
constexpr std::int32_t kDeviceProtectCodeIndex = structures::device_param_index("parProtectCode_DEVICE");
constexpr std::int32_t kClearMemoryIndex = structures::device_param_index("ClearMemory_DEVICE");

void request_refresh(BodyFrame& f) { f.assign16("__DDC__INVOKEFUNCTIONID", kRequestRefresh); }

}  // namespace

void init_upload(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
}

void pre_upload(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
    f.assign16("UpDownloadMode", kUploadActive);
    f.commit();
}

void post_upload(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
    f.assign16("UpDownloadMode", kNoTransfer);
    f.commit();
}

void pre_download(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
}

// Refuses a download into a write-protected device or one in custody mode (leaving the reason in
// __DDC__abort_process), otherwise marks the download and unlocks the device, keeping the user's
// code in the backup variable. The hook never clears an earlier verdict.
void init_download(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
    if (!f.send(15)) return;
    if (f.read("write_protect") == 1) {
        f.assign16("__DDC__abort_process", kAbortWriteProtect);
        f.commit();
    }
    f.assign32("varIdx", kCustodyModeIndex);
    f.commit();
    if (!f.send(144)) return;
    if (f.read("parCustodyMode") == 1) {
        f.assign16("__DDC__abort_process", kAbortCustodyMode);
        f.commit();
    }
    if (f.read("__DDC__abort_process") != 0) return;
    // An unusable access-code setting grants nothing, so the device is not unlocked for a download.
    // That is no verdict on the device (it is neither write-protected nor in custody mode): the
    // download is left unprepared, and the host names the setting as the reason.
    const auto unlock = module::access_code(module::AccessCode::FirstUnlock);
    if (!unlock) return;
    f.assign16("UpDownloadMode", kDownloadActive);
    f.commit();
    f.copy("parProtectCode", "parProtectCode_BACKUP");
    f.assign16("parProtectCode_DEVICE", static_cast<std::int16_t>(*unlock));
    f.commit();
    f.assign32("varIdx", kDeviceProtectCodeIndex);
    f.commit();
    f.send(145);
}

void post_download(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetA);
    f.assign16("UpDownloadMode", kNoTransfer);
    f.commit();
    const std::int16_t code = f.read("parProtectCode_BACKUP");
    f.copy("parProtectCode_BACKUP", "parProtectCode");
    write_back_protect_code(f, code);
}

void invoke_refresh_after_reset(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.assign16("RESETING_LOCAL", 1);
    f.commit();
}

// Counts RESETING_LOCAL down once per call while the device answers; at the end asks for a refresh
// and clears the counter.
void reseting(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetC);
    if (f.read("RESETING_LOCAL") <= 0) return;
    if (!f.send(0)) return;
    const int t = f.read("RESETING_LOCAL") - 1;
    if (t > 0) {
        f.assign16("RESETING_LOCAL", static_cast<std::int16_t>(t));
    } else {
        request_refresh(f);
        f.assign16("RESETING_LOCAL", 0);
    }
    f.commit();
}

// Starts a countdown of 25 calls; once it reaches 1 every further call asks for a refresh.
void static_refresh(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetC);
    const int r = f.read("RESETING_LOCAL");
    if (r > 0) {
        const int t = r - 1;
        if (t > 0) f.assign16("RESETING_LOCAL", static_cast<std::int16_t>(t));
        else request_refresh(f);
        f.commit();
    } else {
        f.assign16("RESETING_LOCAL", kRefreshCountdown);
        f.commit();
    }
}

// After a unit change; during an upload or download the transfer refreshes anyway.
void invoke_refresh(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    if (f.read("UpDownloadMode") != kNoTransfer) return;
    request_refresh(f);
    f.commit();
}

void set_dtm_is_online(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.assign16("__DDC__DTM_is_online", 1);
    f.commit();
}

// Sends the edited trigger to the device, then puts the local trigger back to "none".
void write_trigger_clear_memory(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetB);
    f.copy("ClearMemory", "ClearMemory_DEVICE");
    f.assign32("varIdx", kClearMemoryIndex);
    f.commit();
    if (!f.send(145)) return;
    f.assign32("ClearMemory", 0);
    request_refresh(f);
    f.commit();
}

}  // namespace ddc::methods::bodies
