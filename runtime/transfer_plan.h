// A transfer as data: which entries are read with which exchange, which are answered by a reply
// the session already has, where the selection methods run, and what it all costs on the wire.
// The plan is derived from the module's descriptions alone (command layouts, index items, and what
// the methods send, seen in a dry run) before anything is sent; executing it takes exactly the
// transactions it counts while the device answers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/variant.h"
#include "runtime/session_types.h"
#include "runtime/transfer.h"

namespace ddc::runtime {

struct PlannedEntry {
    enum class How {
        Read,         // its own exchange
        Carried,      // an earlier exchange of the plan, under the same selection, brought it
        SameRequest,  // an earlier exchange sent the same bytes under the same selection: its reply serves
        FromConnect,  // the identity read at connect brought it
        Local,        // no command carries it: the host's value stands
        NotValid,     // its validity excludes it now
    };
    std::size_t entry = 0;  // position in the list
    std::string name;
    How how = How::Read;
    Route route;
    std::string source;  // SameRequest: the variable holding the same reply item
    std::size_t after_transactions = 0;  // sent by its post actions
    bool pre_read_actions = false;  // it has pre-read actions: its validity decides whether it is read
    std::vector<std::string> post_read;  // its post-read actions, run once it is read
};

// Entries handled under one run of the pre actions (none for entries without actions).
struct PlanGroup {
    std::string actions_of;  // the variable whose pre actions run first; empty when none
    std::vector<std::string> actions;  // those actions' methods, in order
    std::size_t action_transactions = 0;
    std::vector<std::pair<std::string, host::Variant>> selects;  // what those actions write
    std::vector<PlannedEntry> entries;
};

// A plan's groups, kept in their cache encoding: they are most of a plan, an upload walks them once
// in order, and a plan from the module cache then needs no memory of its own for them. The bytes
// are owned (a plan made here) or a view into the mapped cache, which the plan keeps; copies of
// a plan share them.
class PlanGroups {
public:
    PlanGroups() = default;
    explicit PlanGroups(const std::vector<PlanGroup>& groups);
    // `count` groups encoded at the start of `bytes`, of a plan whose list has `list_size` entries
    // (checked: a CacheFormatError when they do not decode or name an entry beyond the list),
    // viewed for as long as `keeper` lives; the bytes they take are returned in `used`.
    static PlanGroups view(std::string_view bytes, std::size_t count, std::size_t list_size,
                           std::shared_ptr<const void> keeper, std::size_t& used);
    std::size_t size() const { return count_; }
    std::string_view bytes() const { return bytes_; }
    // The groups one after the other; `next` decodes into `g` (its room reused) and is false at the end.
    class Reader {
    public:
        explicit Reader(const PlanGroups& groups) : rest_(groups.bytes_), left_(groups.count_) {}
        bool next(PlanGroup& g);

    private:
        std::string_view rest_;
        std::size_t left_;
    };
    Reader reader() const { return Reader(*this); }
    std::vector<PlanGroup> decoded() const;

private:
    std::string_view bytes_;
    std::size_t count_ = 0;
    std::shared_ptr<const void> keeper_;
};

// The link-time model of a plan or a run: 11 bits a character at 1200 bit/s with the device's
// preambles, and the gap between transactions (hart/transport.h).
struct WireEstimate {
    std::size_t transactions = 0;
    std::size_t request_bytes = 0;
    std::size_t reply_bytes = 0;
    std::size_t bytes() const { return request_bytes + reply_bytes; }
    double character_seconds() const;
    double wire_seconds() const;  // characters and gaps
};

struct TransferPlan {
    std::vector<TransferEntry> list;
    std::vector<std::string> hooks_before, hooks_after;
    std::size_t hook_transactions = 0;
    PlanGroups groups;  // in the order they run
    // Selectors the actions move, with the value the device is taken to hold before the transfer;
    // the groups are ordered so that each selector ends there.
    std::vector<std::pair<std::string, host::Variant>> selection;
    // Selectors that still need writing back at the end (the original selection is none the
    // actions make); empty in the usual case.
    std::vector<std::pair<std::string, host::Variant>> restore;
    WireEstimate estimate;
};

// A download as it would run if the device accepted every request: what it would write and skip,
// and what that costs on the wire. Made by running the download without the link.
struct DownloadPlan {
    DownloadReport outcome;
    WireEstimate estimate;
};

// "192 transactions, 6938 bytes, 77.7 s estimated on a 1200 bit/s loop"
std::string describe_estimate(const WireEstimate& e);

}  // namespace ddc::runtime
