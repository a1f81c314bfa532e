// Method bodies bound by the method table. Every body has the shape of module::Body.
#pragma once

#include "catalogue_base/tables.h"

namespace ddc::methods::bodies {

using module::CallContext;
using namespace ddc::host;

#define DDC_METHOD_BODY(fn) void fn(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort)

// Upload/download hooks and the host's own behaviour.
DDC_METHOD_BODY(invoke_refresh);
DDC_METHOD_BODY(invoke_refresh_after_reset);
DDC_METHOD_BODY(reseting);
DDC_METHOD_BODY(static_refresh);
DDC_METHOD_BODY(set_dtm_is_online);
DDC_METHOD_BODY(init_download);
DDC_METHOD_BODY(pre_download);
DDC_METHOD_BODY(post_download);
DDC_METHOD_BODY(init_upload);
DDC_METHOD_BODY(pre_upload);
DDC_METHOD_BODY(post_upload);
DDC_METHOD_BODY(write_trigger_clear_memory);

// Protect code, post-edit and post-read.
DDC_METHOD_BODY(protect_code_post_edit);
DDC_METHOD_BODY(post_edit_upper_sensor_limit);
DDC_METHOD_BODY(post_edit_calibration_select);
DDC_METHOD_BODY(post_read_device_type);

// The host's unit table.
DDC_METHOD_BODY(init_unit_table);

#undef DDC_METHOD_BODY

}  // namespace ddc::methods::bodies
