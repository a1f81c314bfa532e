// Comparing two data sets (or a data set with the device's snapshot), the same for every front end:
// which entries differ, settings apart from readings, each side shown as the host shows it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/variant.h"
#include "runtime/data_set.h"
#include "runtime/reference_host.h"

namespace ddc::ops {

struct ComparedSide {
    std::optional<host::Variant> value;  // none: the side does not have the entry
    std::string shown;                   // with its unit, as the host shows that side's value
};

struct Difference {
    std::string name;
    bool reading = false;  // is_reading(): listed only when readings are asked for
    ComparedSide first, second;
};

struct Comparison {
    std::vector<Difference> differences;  // settings first, then readings; list order within each
    std::size_t compared = 0;             // entries the module knows that either side holds
    std::vector<std::string> unknown;     // entries of either side this module does not know
    bool same_device = true;              // both sides come from the same device (identity)
};

struct CompareOptions {
    bool with_readings = false;
};

// `shown(name)` formats what the host holds for `name`, with its unit; each side's values (and the
// selection they were read with) are held while it is shown, and the host's own values come back
// after. Values equal, or equal at their shown precision, are no difference; secrets are never
// compared.
Comparison compare(runtime::ReferenceHost& host, const runtime::DataSet& first, const runtime::DataSet& second,
                   const CompareOptions& options, const std::function<std::string(const std::string&)>& shown);

}  // namespace ddc::ops
