// The services the host hands the module: the factory of host objects, the kernel's look-ups, the
// component model with its item registry and error log; and the list of errors the module reported.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/item_store.h"
#include "runtime/object_base.h"

namespace ddc::runtime {

class ReferenceHost;

// The texts the module reported through its error log, in order; none are kept while muted.
class ReportedErrors {
public:
    void report(const Str& text) {
        if (muted_ == 0) texts_.push_back(u8(text));
    }
    const std::vector<std::string>& texts() const { return texts_; }
    void clear() { texts_.clear(); }
    // Drops the texts reported after the first `count`.
    void discard_from(std::size_t count) {
        if (count < texts_.size()) texts_.resize(count);
    }
    void mute() { ++muted_; }
    void unmute() { --muted_; }

private:
    std::vector<std::string> texts_;
    int muted_ = 0;
};

struct HostServices {
    Ref<HostFactory> factory;
    Ref<Kernel> kernel;
    Ref<ComponentModel> component_model;
};

// The services of one host: they log into `state`, look items up in `items` (computing them on
// first use), keep the module's reports in `errors` and ask `host` for method contexts.
HostServices make_host_services(HostState& state, ItemStore& items, ReportedErrors& errors, ReferenceHost& host);

}  // namespace ddc::runtime
