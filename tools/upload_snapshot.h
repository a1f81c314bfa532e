// The data set an upload saves, as people read it too: per entry its label, shown text and unit,
// when it was taken and the element selection the values belong to; entries not read are marked
// missing. `ddtool upload` writes it to a file, `ddtool fleet upload` into the site's record.
#pragma once

#include "runtime/data_set.h"
#include "runtime/device_session.h"
#include "runtime/transfer.h"
#include "tools/present.h"

namespace ddc::tool {

runtime::DataSet readable_snapshot(runtime::DeviceSession& session, Presenter& p, const runtime::UploadReport& report);

}  // namespace ddc::tool
