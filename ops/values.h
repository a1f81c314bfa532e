// Values as every front end judges and shows them: when two are the same setting, which entries
// are readings, and showing values the host does not hold without changing what it holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/variant.h"
#include "runtime/data_set.h"
#include "runtime/reference_host.h"

namespace ddc::ops {

// Whether two values are the same setting: numbers compare by value whatever their variant kind,
// within what a 4-byte float holds when either is one (a device recomputing a float may differ in
// the last bit); texts without the blanks devices pad them with.
bool same_value(const host::Variant& a, const host::Variant& b);

// A reading is a measured value (class DYNAMIC): it changes by itself, so a difference is no loss.
// Everything else the device keeps is a setting, whether or not a download writes it.
bool is_reading(runtime::ReferenceHost& host, const std::string& name);

// Puts values into the host for as long as it lives and gives the host its own values back after,
// also when the work in between throws. Names the module does not know are skipped.
class HeldValues {
public:
    explicit HeldValues(runtime::ReferenceHost& host) : host_(host) {}
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;
    ~HeldValues();
    void hold(const std::string& name, const host::Variant& value);
    // The data set's values and the selection they were read with.
    void hold(const runtime::DataSet& data);

private:
    runtime::ReferenceHost& host_;
    std::vector<std::pair<std::string, host::Variant>> kept_;
};

// Runs `show` (which formats what the host holds) with `value` held for `name`.
template <class Show>
auto with_value(runtime::ReferenceHost& host, const std::string& name, const host::Variant& value, Show&& show) {
    HeldValues held(host);
    held.hold(name, value);
    return show();
}

// Runs `show` with the whole data set held (so units and selections of that side apply).
template <class Show>
auto with_data_set(runtime::ReferenceHost& host, const runtime::DataSet& data, Show&& show) {
    HeldValues held(host);
    held.hold(data);
    return show();
}

}  // namespace ddc::ops
