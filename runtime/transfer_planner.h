// Builds an upload's plan (transfer_plan.h) for a session: dry runs of the hooks and actions, the
// groups ordered by what their actions select, and a walk over the result counting exchanges.
// The host's values are as they were when it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/transfer_plan.h"
#include "runtime/value_store.h"

namespace ddc::runtime {

class DeviceSession;
class ReferenceHost;
struct ObservedCommand;

using Selection = std::vector<std::pair<std::string, host::Variant>>;

class UploadPlanner {
public:
    explicit UploadPlanner(DeviceSession& session);
    // `originals`: the selection the device is known to hold (from a read of this upload); without
    // it, what the session last saw the device hold, else the host's value.
    TransferPlan plan(const Selection* originals);
    // The names of the values the last plan() read (sorted, once each): what the plan depends on
    // besides the selection and the link's framing.
    std::vector<std::string> take_inputs() { return std::move(inputs_); }

private:
    void build(const Selection* originals);
    void count(const std::vector<ObservedCommand>& seen, std::size_t& transactions);

    DeviceSession& s_;
    ReferenceHost& host_;
    TransferPlan plan_;
    ValueStore::Journal journal_;  // every value the planning changed, to put back
    std::vector<std::string> inputs_;
};

// Upload plans kept while what they were made from holds, so a session planning the same upload
// again does not dry-run every hook and selection method again. A plan is a function of the values
// its planning read (taken as they were before it), the selection it took the device to hold (the
// originals given, else what the sender saw the device hold), the link's framing (address, request
// and reply preambles) and the names the identity read brought; a kept plan is used only while all
// of these are as they were. The transfer list, the routes and the device profile are fixed once
// a session has run.
class UploadPlanCache {
public:
    std::shared_ptr<const TransferPlan> plan(DeviceSession& session, const Selection* originals);
    std::size_t size() const { return kept_.size(); }
    void clear() { kept_.clear(); }
    // The plans kept, as a section of the module cache; load() takes them back (with those it
    // keeps already, the oldest dropped beyond its bound). False when the bytes do not parse.
    std::string save() const;
    // The plans taken from `section` keep `keeper` (what the section's bytes are in) alive.
    bool load(std::string_view section, std::shared_ptr<const void> keeper);

private:
    // What a plan's frames are sized by: the address's length (short or long form), not which
    // device it names.
    struct Framing {
        std::size_t address_bytes = 0;
        std::size_t request_preambles = 0, reply_preambles = 0;
        std::vector<std::string> connect_names;
        bool operator==(const Framing&) const = default;
    };
    struct Kept {
        std::vector<std::pair<std::string, std::optional<host::Variant>>> inputs;
        std::optional<Selection> originals;
        Framing framing;
        std::shared_ptr<const TransferPlan> plan;
    };
    static Framing framing_of(DeviceSession& session);
    static bool holds(DeviceSession& session, const Kept& k, const Selection* originals, const Framing& framing);

    // A session plans with and without a selection read: a few plans, the oldest replaced.
    static constexpr std::size_t kMaxPlans = 4;
    std::vector<Kept> kept_;
};

}  // namespace ddc::runtime
