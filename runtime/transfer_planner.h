// Builds an upload's plan (transfer_plan.h) for a session: dry runs of the hooks and actions, the
// groups ordered by what their actions select, and a walk over the result counting exchanges.
// The host's values are as they were when it returns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/transfer_plan.h"
#include "runtime/value_store.h"

namespace ddc::runtime {

class DeviceSession;
class ReferenceHost;
struct ObservedCommand;

class UploadPlanner {
public:
    explicit UploadPlanner(DeviceSession& session);
    // `originals`: the selection the device is known to hold (from a read of this upload); without
    // it, what the session last saw the device hold, else the host's value.
    TransferPlan plan(const std::vector<std::pair<std::string, host::Variant>>* originals);

private:
    void build(const std::vector<std::pair<std::string, host::Variant>>* originals);
    void count(const std::vector<ObservedCommand>& seen, std::size_t& transactions);

    DeviceSession& s_;
    ReferenceHost& host_;
    TransferPlan plan_;
    ValueStore::Journal journal_;  // every value the planning changed, to put back
};

}  // namespace ddc::runtime
