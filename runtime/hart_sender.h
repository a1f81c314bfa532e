// Puts DD commands on a HART link: computes the command's attributes at the moment of sending,
// builds the request from the variables' current values, exchanges it and stores the reply into
// the variables. Also the method runtime's command sender, which judges each outcome against the
// status handling settings the method body made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hart/codec.h"
#include "hart/value_codec.h"
#include "hart/frame.h"
#include "hart/read_retry.h"
#include "hart/transport.h"
#include "runtime/session_types.h"
#include "runtime/wire_values.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "runtime/module_cache.h"
#include "support/name_hash.h"

namespace ddc::runtime {

using support::NameMap;
using support::NameSet;
using support::ViewMap;

class HartSender {
public:
    HartSender(ReferenceHost& host, hart::Transport& link);

    void set_address(const hart::Address& address) { address_ = address; }
    const hart::Address& address() const { return address_; }
    void set_request_preambles(std::size_t n);
    std::size_t request_preambles() const { return preambles_; }
    // How often a read is asked again on Busy, a delayed response or a lost reply (never a write).
    void set_retry_policy(const hart::RetryPolicy& policy) { retry_ = policy; }

    // Computes the command now, sends `transaction` and stores the reply. Throws SessionError when
    // the module has no such command or transaction.
    Exchange send(int command, int transaction);
    // The transaction a method means by a command number: 1 for the indexed parameter commands,
    // otherwise the command's only (first) transaction.
    int method_transaction(int command);
    // Name of the command with that number (computed once per sender); empty when none.
    const std::string& command_name(int number);
    // The command as the module computes it now (a fresh computation; the module's reports while
    // computing it are kept out of the host's error log).
    Ref<host::Command> command(const std::string& name) { return compute(name, nullptr); }

    // One data item of a transaction as the module computed it: a constant or a variable.
    struct DataSlot {
        // References; empty when the reference did not resolve. The name is held by the sender
        // (its names or the module cache it reads) for as long as the sender lives.
        std::string_view variable;
        int value = 0;  // constants
        int mask = 0;
        bool constant = false;
        bool unresolved() const { return !constant && variable.empty(); }
        bool operator==(const DataSlot&) const = default;
    };
    struct TransactionItems {
        int number = 0;
        std::vector<DataSlot> slots;  // the request's items, then the reply's
        std::size_t request_size = 0;
        std::string_view index_variable;  // empty when none; held as the slots' names are
        std::span<const DataSlot> request() const { return std::span(slots).first(request_size); }
        std::span<const DataSlot> reply() const { return std::span(slots).subspan(request_size); }
        bool operator==(const TransactionItems&) const = default;
    };
    struct CodeEntry {
        int value = 0, type = 0;
        std::string text;  // in the default language
        bool operator==(const CodeEntry&) const = default;
    };
    struct CommandItems {
        std::int32_t operation = 0;
        std::vector<CodeEntry> codes;
        std::vector<TransactionItems> transactions;  // in the command's order
    };
    // What the sender takes from the command under the values held now, as it keeps it: computed
    // again only when one of the values its computation read has changed.
    CommandItems items_of(const std::string& name);

    const WireStats& stats() const { return stats_; }
    // How often the module computed a command for this sender (the cost the caches save).
    std::size_t computations() const { return computations_; }
    void reset_stats() { stats_ = {}; }
    void set_trace(std::function<void(std::string_view)> sink) { trace_ = std::move(sink); }

    // Variables stored from replies since the last clear (transfers skip what is already fresh).
    bool stored(std::string_view variable) const {
        auto it = seen_.find(variable);
        return it != seen_.end() && it->second.stored_in == stored_epoch_;
    }
    std::vector<std::string> stored_names() const;  // sorted
    void clear_stored() { ++stored_epoch_; }
    // The value the device was last seen to hold (read from it or written to it by this sender);
    // null when unknown.
    const host::Variant* device_value(std::string_view variable) const {
        auto it = seen_.find(variable);
        return it == seen_.end() || !it->second.value ? nullptr : &*it->second.value;
    }
    // Outcomes of exchanges since the last take (the session judges method-sent commands by them).
    std::vector<Exchange> take_outcomes() { return std::exchange(outcomes_, {}); }
    void clear_outcomes() { outcomes_.clear(); }  // keeps the room for the next ones

    // The codec's view of the variable's type (looked up once per sender).
    const hart::ValueType& value_type(std::string_view variable);

    // What `transaction` of a command would put on the wire now, without sending it: the planner's
    // view of one exchange. Throws SessionError like send() for a command or transaction the module
    // does not have.
    struct TransactionView {
        std::string index_variable;                              // empty when none
        std::vector<std::pair<std::string, host::Variant>> written;  // request variables (index excluded)
        std::vector<std::string> reply;     // reply items by position; empty for constants and unresolved
        std::vector<std::uint8_t> request;  // request data bytes
        std::size_t request_frame_bytes = 0;
        std::size_t reply_frame_bytes = 0;  // a successful reply, with the device's preambles
    };
    TransactionView describe(int command, int transaction);
    // In a dry run nothing goes over the link: every exchange is counted as planned and answered
    // as accepted, and nothing is stored from it. What the sender knows is saved and put back
    // around one (the planner's).
    void set_dry_run(bool on) { dry_run_ = on; }
    // What the device was seen to hold and what replies stored since the last clear: an entry
    // stored in the current epoch was stored since then.
    struct Seen {
        std::optional<host::Variant> value;  // none when only masked items of it were read
        std::uint64_t stored_in = 0;
    };
    struct KnownState {
        WireStats stats;
        ViewMap<Seen> seen;
        std::uint64_t stored_epoch = 0;
        std::vector<Exchange> outcomes;
    };
    KnownState known_state() const { return {stats_, seen_, stored_epoch_, outcomes_}; }
    void restore_known_state(KnownState m) {
        stats_ = m.stats;
        seen_ = std::move(m.seen);
        stored_epoch_ = m.stored_epoch;
        outcomes_ = std::move(m.outcomes);
    }
    // Computes `command` once with each of `indexes` (index variables of its transactions) set to
    // the value given, and keeps every transaction it resolves for the value of its own index
    // variable; the host's values are put back. A planner about to ask for many indexes of one
    // command calls it first, so that one computation serves a transaction of each table.
    void prefetch(int command, const std::vector<std::pair<std::string, host::Variant>>& indexes);
    // Preambles the device put before its last reply (what the link-time estimate counts).
    std::size_t reply_preambles() const { return reply_preambles_; }
    // The module cache the sender takes computations and command numbers from before computing them.
    // What was taken from a cache given before stays valid: that cache is kept.
    void use_module_cache(std::shared_ptr<const ModuleCache> cache) {
        if (module_cache_) earlier_caches_.push_back(std::move(module_cache_));
        module_cache_ = std::move(cache);
    }
    // What the sender has learnt of the module so far, as sections of its cache: the commands by
    // number and each command's computations.
    void save_to_cache(std::vector<std::pair<std::string, std::string>>& sections) const;
    // Records a value the device was seen to hold through another route's identical reply.
    void note_device_value(std::string_view variable, const host::Variant& v) {
        Seen& s = seen(slot_name(variable));
        s.value = v;
        s.stored_in = stored_epoch_;
    }

private:
    // A transaction taken apart, with the codec's layouts of both sides made on its first use (the
    // types of the variables do not change; the reply's follows the device profile's widths; one
    // taken from the module cache brings its types along). Shared by every computation state that
    // gives the same transaction.
    struct Transaction : TransactionItems {
        int command = -1;
        int index_items = 0;  // request items marked as the index
        bool laid_out = false;
        std::vector<hart::LayoutItem> layout;  // one item per slot, in the slots' order
        const std::vector<std::size_t>* reply_widths = nullptr;
        std::span<const hart::LayoutItem> request_layout() const { return std::span(layout).first(request_size); }
        std::span<const hart::LayoutItem> reply_layout() const { return std::span(layout).subspan(request_size); }
    };
    // What a command is besides its transactions: its operation and its response codes.
    struct CommandHead {
        std::int32_t operation = 0;
        std::vector<CodeEntry> codes;
    };
    // A command under one state of the values its computation read. The module's objects are not
    // kept: only what an exchange needs, shared with other states where it is the same, so a
    // state costs a few pointers.
    struct Computation {
        std::shared_ptr<const CommandHead> head;
        std::vector<std::shared_ptr<Transaction>> transactions;
        std::vector<std::string> reports;  // the module's reports while computing it
    };
    // The values one command's computations read (their union), and the computations by the values
    // those held: a command is computed again only when one of them changed.
    // A transaction of a command resolves the data items it holds; the index items of the other
    // transactions of its command select what those hold, not what it holds. So a resolved
    // transaction with at most one index item is kept apart as well, by the values its command's
    // computation read less the other transactions' index variables: an exchange under another
    // state of those (a planner or a selection method moving another table's index) takes it
    // without computing the whole command again.
    struct SingleTransaction {
        std::shared_ptr<const CommandHead> head;
        std::shared_ptr<Transaction> transaction;
    };
    // A command's section of the module cache, read as needed: its computations by state and its
    // transactions kept alone are found by their keys in the mapped file, and made into the
    // sender's objects only when an exchange takes them.
    struct CachedCommand {
        std::string_view body;
        std::vector<std::uint64_t> transactions, states, alone;  // offsets of records into body
        std::vector<std::shared_ptr<const CommandHead>> heads;
        std::vector<std::shared_ptr<Transaction>> made;  // by position in the table, once made
    };
    struct CommandCache {
        std::shared_ptr<CachedCommand> cached;  // null when the module cache has nothing of it
        std::vector<std::string> reads;
        NameMap<Computation> by_state;
        std::vector<std::string> index_variables;  // of every transaction computed, sorted
        NameMap<SingleTransaction> by_transaction;
        std::unordered_map<int, std::string> index_of;  // each transaction's own index variable
        // Where the value store holds each read's value and whether it is an index variable, by
        // position in `reads`: keys are made without looking names up. Made again when either
        // list grows.
        mutable std::vector<const ValueStore::Slot*> read_slots;
        mutable std::vector<char> read_is_index;
        mutable std::size_t slots_indexes = 0;
    };
    Computation& computation(const std::string& name);
    // The transaction `number` of the command as it resolves now, with its command's head:
    // from a kept state of the whole command, else kept alone, else computed.
    const Transaction* resolve(const std::string& name, int number, const CommandHead*& head,
                               const std::vector<std::string>*& reports);
    // Keys of a transaction kept alone: its number, its own index variable's value, then the
    // values of the reads that are no transaction's index variable (common to the command).
    // The key of the values the command's computations read, as held now (into state_key_).
    void state_key(const CommandCache& cache);
    // The value of the command's read `i` held now (null when none), by the slots above.
    static const host::Variant* read_value(const CommandCache& cache, std::size_t i);
    void refresh_slots(const CommandCache& cache) const;
    // The computation kept for the values held now, in memory or in the module cache; null when none.
    Computation* kept_state(CommandCache& cache);
    // Passes the names the command's computations read to whoever records reads.
    void note_reads(const CommandCache& cache) const;
    void common_key(const CommandCache& cache);
    void alone_key(const CommandCache& cache, int number, std::string_view own_index);
    void keep_alone(CommandCache& cache, const Computation& c);
    // The layouts made on first use, the reply's again when the device profile gives its command
    // other widths.
    void lay_out(Transaction& t);
    // The transaction of a computed command; null when it has none of that number.
    const Transaction* transaction(Computation& c, int number);
    // With `kept`, a transaction already kept alone for the values held now is taken as kept
    // instead of being taken apart again.
    Computation take_apart(host::Command& command, const CommandCache* kept);
    // The one shared transaction of that content.
    std::shared_ptr<Transaction> shared(Transaction t);
    // The command's computations from the module cache, when it has them; false when not.
    bool load_from_cache(const std::string& name);
    // The computation or single transaction the module cache keeps under the key in state_key_,
    // taken into the command's cache; null when it keeps none.
    Computation* cached_state(CommandCache& cache);
    SingleTransaction* cached_single(CommandCache& cache);
    std::shared_ptr<Transaction> cached_transaction(CachedCommand& kept, std::uint64_t i);
    const std::shared_ptr<const CommandHead>& cached_head(CachedCommand& kept, std::uint64_t i);
    void load_names_from_cache();
    // The variables' value types from the module cache, once; false when it gave none now.
    bool load_types_from_cache();
    // Computes the command, keeping the module's reports out of the host's error log.
    Ref<host::Command> compute(const std::string& name, std::vector<std::string>* reports);
    void collect(host::DataItemList* list, std::vector<DataSlot>& out);
    std::vector<std::uint8_t> encode_request(const Transaction& tx);
    void store_reply(const Transaction& tx, std::span<const std::uint8_t> data,
                     std::string_view index_variable, Exchange& out);
    void trace(const Exchange& ex, std::span<const DataSlot> request, std::span<const DataSlot> reply);
    // The codec's item for a slot, without a width; `type` is the variable's (not read for a
    // constant or a slot that did not resolve).
    static hart::LayoutItem layout_item(const DataSlot& it, const hart::ValueType& type);

    ReferenceHost& host_;
    hart::Transport& link_;
    hart::Address address_ = hart::Address::short_form(0);
    std::size_t preambles_ = hart::kMinPreambles;
    hart::RetryPolicy retry_;
    std::size_t reply_preambles_ = hart::kMinPreambles;
    bool dry_run_ = false;
    WireStats stats_;
    std::function<void(std::string_view)> trace_;
    std::unordered_map<int, std::string> names_;
    bool names_built_ = false;
    std::unordered_map<int, int> method_tx_;
    NameMap<hart::ValueType> types_;
    ViewMap<Seen> seen_;  // keyed by names the sender holds (see DataSlot)
    std::uint64_t stored_epoch_ = 1;
    std::vector<Exchange> outcomes_;
    NameMap<CommandCache> cache_;
    std::unordered_map<std::string, std::shared_ptr<Transaction>> transactions_;  // by content
    std::unordered_map<std::string, std::shared_ptr<const CommandHead>> heads_;        // by content
    std::string state_key_, common_key_;  // scratch
    std::vector<bool> taken_as_kept_;       // by transaction of the last take_apart
    std::shared_ptr<const ModuleCache> module_cache_;
    std::vector<std::shared_ptr<const ModuleCache>> earlier_caches_;
    NameSet slot_names_;  // the names computed slots refer to, each once
    std::string_view slot_name(std::string_view name);
    // The entry of a name the sender holds (a slot's), made when new.
    Seen& seen(std::string_view held_name);
    std::size_t computations_ = 0;
    bool types_loaded_ = false;
};

// The method runtime's sender: SendCommand from a body goes out through a HartSender.
class HartCommandSender final : public CommandSender {
public:
    explicit HartCommandSender(HartSender& sender) : sender_(sender) {}
    CommandOutcome send(std::int16_t command, const std::vector<HandlingSetting>& handling) override;

private:
    HartSender& sender_;
};

}  // namespace ddc::runtime
