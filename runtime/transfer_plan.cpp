/*
 * Builds upload plans, keeps them while they still apply, and stores them in the module cache.
 * UploadPlanner::plan records every value read and written on the host's store while build
 * dry-runs the hooks and the pre- and post-read actions. build groups entries that share pre-read
 * actions, orders the groups so each family of selecting groups ends at the device's starting
 * selection, then walks them to classify each entry and add up the wire estimate; all recorded
 * writes are undone afterwards. UploadPlanCache reuses a kept plan only while holds() finds its
 * inputs, originals, selection and framing unchanged, and saves or loads its plans as one cache
 * section. PlanGroups keeps the groups encoded, in owned bytes or in a view that its keeper holds
 * alive, and decodes them on demand.
 */
#include "runtime/transfer_plan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "host/text.h"
#include "runtime/device_session.h"
#include "runtime/hart_sender.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"
#include "runtime/transfer_planner.h"
#include "runtime/transfer_steps.h"

namespace ddc::runtime {

// Byte count times bits per character over the bit rate; at 11 bits a character and 1200 bit/s,
// 600 bytes take 5.5 s.
double WireEstimate::character_seconds() const {
    return static_cast<double>(bytes()) * hart::kBitsPerCharacter / hart::kFskBitsPerSecond;
}

// Each transaction adds one fixed link gap on top of the character time.
double WireEstimate::wire_seconds() const {
    return character_seconds() + static_cast<double>(transactions) * hart::kLinkGapSeconds;
}

// snprintf truncates anything beyond the 160-byte buffer; the "1200 bit/s" in the text is fixed,
// not taken from the constants.
std::string describe_estimate(const WireEstimate& e) {
    char text[160];
    std::snprintf(text, sizeof text, "%zu transactions, %zu bytes, %.1f s estimated on a 1200 bit/s loop",
                  e.transactions, e.bytes(), e.wire_seconds());
    return text;
}

namespace {

// The values a reply item of these names holds are not values of the list (status bytes, the echoed
// index): they never make an entry "carried".
bool is_status(const std::string& name) { return name == "response_code" || name == "device_status"; }

// The device state the plan tracks: the value of each selector the actions move.
using State = std::vector<std::pair<std::string, Variant>>;

// Only selectors already in the state are overwritten, so the state never grows; when one name is
// selected twice, the later value wins.
void select_in(State& state, const std::vector<std::pair<std::string, Variant>>& selects) {
    for (const auto& [name, v] : selects)
        for (auto& [s, value] : state)
            if (s == name) value = v;
}

// Keys follow the state's own order (that of plan_.selection), and values pass through as_double
// and to_string, so values that print alike at six decimals share a key.
std::string state_key(const State& state) {
    std::string key;
    for (const auto& [name, v] : state) key += name + '=' + std::to_string(v.as_double()) + ';';
    return key;
}

}  // namespace

// Keeps references only: the session must outlive the planner.
UploadPlanner::UploadPlanner(DeviceSession& session) : s_(session), host_(session.host()) {}

// Each observed command counts twice, once in the caller's part counter and once in the plan's
// total estimate.
void UploadPlanner::count(const std::vector<ObservedCommand>& seen, std::size_t& transactions) {
    for (const ObservedCommand& c : seen) {
        ++transactions;
        ++plan_.estimate.transactions;
        plan_.estimate.request_bytes += c.request_frame_bytes;
        plan_.estimate.reply_bytes += c.reply_frame_bytes;
    }
}

// The outer recorders are saved and put back, so a planning nested inside another recording passes
// its reads on and leaves the outer journal alone.
TransferPlan UploadPlanner::plan(const Selection* originals) {
    plan_ = {};
    journal_.clear();
    ValueStore& values = host_.values();
    std::vector<std::string> reads;
    ValueStore::Journal* outer = values.record_writes(&journal_);
    std::vector<std::string>* outer_reads = values.record_reads(&reads);
    try {
        build(originals);
    } catch (...) {
        values.record_reads(outer_reads);
        values.undo(journal_);
        values.record_writes(outer);
        throw;
    }
    values.record_reads(outer_reads);
    values.undo(journal_);
    values.record_writes(outer);
    // Each name once (every kept computation passes on all the names it depends on), sorted.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> unique;
    for (const std::string& r : reads)
        if (seen.insert(r).second) unique.push_back(r);
    std::sort(unique.begin(), unique.end());
    // Hands the deduplicated names to an enclosing recorder so they count as its inputs too.
    if (outer_reads) outer_reads->insert(outer_reads->end(), unique.begin(), unique.end());
    inputs_ = std::move(unique);
    // plan_ is left moved-from; the next plan() resets it first.
    return std::move(plan_);
}

void UploadPlanner::build(const Selection* originals) {
    plan_.list = transfer_list(host_);
    plan_.hooks_before = {"__DDC__init_upload", "__DDC__pre_upload"};
    plan_.hooks_after = {"__DDC__post_upload"};
    // The hooks' assignments stand while the plan is made: validity follows the transfer's mode.
    for (const std::string& hook : plan_.hooks_before) count(s_.observe(hook), plan_.hook_transactions);
    // Journal position after the hooks; undo(journal_, after_hooks) rolls back to exactly here,
    // keeping the hooks' effects.
    const std::size_t after_hooks = journal_.size();

    // Groups of entries that share their pre-read actions, in list order; entries without actions
    // are a group each.
    std::vector<std::string> keys;
    // An empty key means the entry has no pre-read actions.
    for (const TransferEntry& e : plan_.list) keys.push_back(action_key(host_, e.name, ActionList::PreRead));
    std::vector<PlanGroup> groups;
    std::vector<bool> taken(plan_.list.size(), false);
    for (std::size_t i = 0; i < plan_.list.size(); ++i) {
        if (taken[i]) continue;
        PlanGroup g;
        for (std::size_t j = i; j < plan_.list.size(); ++j) {
            // Entry j joins i's group only when both share a non-empty key. Example: keys "", "a",
            // "", "a" give groups {0}, {1,3}, {2}, ordered by their first member.
            if (taken[j] || (j != i && (keys[i].empty() || keys[j] != keys[i]))) continue;
            taken[j] = true;
            PlannedEntry p;
            p.entry = j;
            p.name = plan_.list[j].name;
            p.pre_read_actions = !keys[j].empty();
            p.post_read = action_methods(host_, p.name, ActionList::PostRead);
            g.entries.push_back(std::move(p));
        }
        groups.push_back(std::move(g));
    }

    // What each group's actions select, seen in a dry run from the state after the hooks. Entries
    // that no command carries or that are not valid run no actions.
    std::vector<std::string> selectors;
    for (PlanGroup& g : groups) {
        for (PlannedEntry& p : g.entries) {
            // No valid read route makes the entry Local; a route with failing validity makes it
            // NotValid; otherwise it stays Read.
            p.route = s_.read_route(p.name);
            if (!p.route.valid()) p.how = PlannedEntry::How::Local;
            else if (!host_.variable_validity(p.name)) p.how = PlannedEntry::How::NotValid;
        }
        // Only the first entry still to be read runs the actions, on behalf of the whole group; a
        // group with no such entry, or with an empty key, gets no actions and no selects.
        auto first = std::find_if(g.entries.begin(), g.entries.end(),
                                  [](const PlannedEntry& p) { return p.how == PlannedEntry::How::Read; });
        if (first == g.entries.end() || keys[first->entry].empty()) continue;
        g.actions_of = first->name;
        g.actions = action_methods(host_, g.actions_of, ActionList::PreRead);
        // Each group's dry run starts from the post-hook state, so one group's selections never
        // leak into the next one's observation.
        host_.values().undo(journal_, after_hooks);
        const std::vector<ObservedCommand> seen = s_.observe_actions(g.actions_of, ActionList::PreRead);
        count(seen, g.action_transactions);
        // Every value the action commands write goes into the group's selects, duplicates
        // included; `selectors` keeps each name once, in first-seen order.
        for (const ObservedCommand& c : seen)
            for (const auto& [name, v] : c.written) {
                g.selects.emplace_back(name, v);
                if (std::find(selectors.begin(), selectors.end(), name) == selectors.end()) selectors.push_back(name);
            }
    }
    // The walk below starts from the post-hook state, without any group's writes.
    host_.values().undo(journal_, after_hooks);

    // The selection the device has before the transfer: what the host knows the device holds.
    for (const std::string& name : selectors) {
        Variant v = host_.value(name);
        if (originals) {
            for (const auto& [n, o] : *originals)
                if (n == name) v = o;
        } else if (const Variant* known = s_.sender().device_value(name)) {
            v = *known;
        }
        plan_.selection.emplace_back(name, v);
    }

    // Entries read under the device's own selection first (none of their groups selects anything);
    // then each family of selecting groups, the one that selects the original selection last, so
    // the family ends where the device started and nothing needs putting back.
    std::vector<PlanGroup> planned;  // the groups in the order they run
    // Groups that select nothing come first, in list order, so they read under the device's own
    // selection.
    for (PlanGroup& g : groups)
        if (g.selects.empty()) planned.push_back(std::move(g));
    std::vector<std::string> families;
    // A family is named by the selector names alone, in order, so groups writing the same names
    // with different values fall into one family.
    auto family_of = [](const PlanGroup& g) {
        std::string key;
        for (const auto& [name, v] : g.selects) key += name + ';';
        return key;
    };
    for (const PlanGroup& g : groups)
        if (!g.selects.empty() && std::find(families.begin(), families.end(), family_of(g)) == families.end())
            families.push_back(family_of(g));
    // Within a family, groups whose selects leave plan_.selection unchanged are moved to the end.
    // Example: selection mode=0, A selects mode=1, B selects mode=0, so the order is A then B and
    // mode ends at 0 with nothing to restore.
    for (const std::string& family : families) {
        std::vector<PlanGroup> last;
        for (PlanGroup& g : groups) {
            if (g.selects.empty() || family_of(g) != family) continue;
            State after = plan_.selection;
            select_in(after, g.selects);
            (after == plan_.selection ? last : planned).push_back(std::move(g));
        }
        for (PlanGroup& g : last) planned.push_back(std::move(g));
    }

    // The indexed commands the walk describes, computed once per round of indexes: the first index
    // of every table at once, then the second, and so on; a table with fewer indexes stays at its
    // last, so that the rounds are the same states whatever the host held before (a plan made again
    // in the same upload finds them computed).
    std::map<int, std::vector<std::pair<std::string, std::vector<int>>>> indexes;  // by command, by variable
    // Gathers, per command and per index variable, the distinct indexes read, in first-seen order.
    for (const PlanGroup& g : planned)
        for (const PlannedEntry& p : g.entries) {
            if (p.how != PlannedEntry::How::Read || p.route.index_variable.empty()) continue;
            auto& tables = indexes[p.route.command];
            auto table = std::find_if(tables.begin(), tables.end(),
                                      [&](const auto& t) { return t.first == p.route.index_variable; });
            if (table == tables.end()) table = tables.insert(tables.end(), {p.route.index_variable, {}});
            if (std::find(table->second.begin(), table->second.end(), p.route.index) == table->second.end())
                table->second.push_back(p.route.index);
        }
    // Round r gives each variable its r-th index, clamped to its last. Example: x {1,2,3} and y
    // {5} give the rounds (1,5), (2,5), (3,5), one prefetch each.
    for (const auto& [command, tables] : indexes) {
        std::size_t rounds = 0;
        for (const auto& [variable, values] : tables) rounds = std::max(rounds, values.size());
        for (std::size_t round = 0; round < rounds; ++round) {
            Selection assigned;
            for (const auto& [variable, values] : tables)
                assigned.emplace_back(variable, Variant::i4(values[std::min(round, values.size() - 1)]));
            s_.sender().prefetch(command, assigned);
        }
    }

    // Walk the plan as the device would see it: which exchanges are needed, which replies serve again.
    State state = plan_.selection;
    std::map<std::string, std::set<std::string>> carried;  // by state: variables brought already
    struct Served {
        std::vector<std::string> reply;
    };
    // Keyed by command, state key and request bytes, so a reply serves again only for an identical
    // request under the same selection.
    std::map<std::string, Served> requests;  // by command, request bytes and state
    std::set<std::string> from_connect;
    for (const auto& [name, v] : s_.connect_values()) from_connect.insert(name);
    for (PlanGroup& g : planned) {
        select_in(state, g.selects);
        const std::string key = state_key(state);
        for (PlannedEntry& p : g.entries) {
            if (p.how != PlannedEntry::How::Read) continue;
            // Checks in order: the identity read at connect, then an earlier reply under this
            // state, then an identical request; only what falls through to Read costs an exchange.
            if (from_connect.count(p.name)) {
                p.how = PlannedEntry::How::FromConnect;
            } else if (carried[key].count(p.name)) {
                p.how = PlannedEntry::How::Carried;
            } else {
                // Setting the index variable lets describe build the request for this index; the
                // write is journaled and undone when plan() returns.
                if (!p.route.index_variable.empty()) host_.set_value(p.route.index_variable, Variant::i4(p.route.index));
                const HartSender::TransactionView view = s_.sender().describe(p.route.command, p.route.transaction);
                // Example: command 9, state "mode=1.000000;" and request bytes 1, 2 give
                // "9:mode=1.000000;:1,".
                std::string request_key = std::to_string(p.route.command) + ':' + key + ':';
                for (std::uint8_t b : view.request) request_key += std::to_string(b) + ',';
                const auto at = std::find(view.reply.begin(), view.reply.end(), p.name);
                // A match needs the entry's name in this reply, an earlier identical request, and
                // a reply of the same length; the source is the item at the same position in that
                // earlier reply.
                if (auto it = requests.find(request_key); it != requests.end() && at != view.reply.end() &&
                                                          it->second.reply.size() == view.reply.size()) {
                    const std::string& source = it->second.reply[static_cast<std::size_t>(at - view.reply.begin())];
                    // An empty or status source cannot stand for a value, so the entry stays Read.
                    if (!source.empty() && !is_status(source)) {
                        p.how = PlannedEntry::How::SameRequest;
                        p.source = source;
                    }
                }
                if (p.how == PlannedEntry::How::Read) {
                    ++plan_.estimate.transactions;
                    plan_.estimate.request_bytes += view.request_frame_bytes;
                    plan_.estimate.reply_bytes += view.reply_frame_bytes;
                    // try_emplace keeps the first reply seen for a request key.
                    requests.try_emplace(request_key, Served{view.reply});
                    for (const std::string& v : view.reply)
                        if (!v.empty() && !is_status(v) && v != view.index_variable) carried[key].insert(v);
                }
            }
            // Only entries that entered the walk as Read get here, whatever they became; their
            // post-read actions are dry-run, counted, and their writes undone so later entries see
            // no trace of them.
            if (p.post_read.empty()) continue;
            const std::size_t before = journal_.size();
            const std::vector<ObservedCommand> seen = s_.observe_actions(p.name, ActionList::PostRead);
            host_.values().undo(journal_, before);
            count(seen, p.after_transactions);
            for (const ObservedCommand& c : seen)
                for (const std::string& v : c.reply)
                    if (!v.empty() && !is_status(v)) carried[key].insert(v);
        }
    }
    // A selection no group makes is written back at the end.
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i].second == plan_.selection[i].second) continue;
        plan_.restore.push_back(plan_.selection[i]);
        const Route route = s_.write_route(state[i].first);
        if (!route.index_variable.empty()) host_.set_value(route.index_variable, Variant::i4(route.index));
        host_.set_value(state[i].first, plan_.selection[i].second);
        const HartSender::TransactionView view = s_.sender().describe(route.command, route.transaction);
        ++plan_.estimate.transactions;
        plan_.estimate.request_bytes += view.request_frame_bytes;
        plan_.estimate.reply_bytes += view.reply_frame_bytes;
    }
    // The after-hooks are observed from the state the walk and the write-backs left.
    for (const std::string& hook : plan_.hooks_after) count(s_.observe(hook), plan_.hook_transactions);
    // Groups are encoded once here; the plan keeps only their bytes.
    plan_.groups = PlanGroups(planned);
}

// Only the address length counts, so plans carry over between devices of the same address form.
UploadPlanCache::Framing UploadPlanCache::framing_of(DeviceSession& session) {
    Framing f;
    f.address_bytes = session.sender().address().bytes().size();
    f.request_preambles = session.sender().request_preambles();
    f.reply_preambles = session.sender().reply_preambles();
    for (const auto& [name, v] : session.connect_values()) f.connect_names.push_back(name);
    return f;
}

// Originals must be present in both cases or absent in both, and equal when present.
bool UploadPlanCache::holds(DeviceSession& session, const Kept& k, const Selection* originals, const Framing& framing) {
    if (k.framing != framing || k.originals.has_value() != (originals != nullptr)) return false;
    if (originals && *k.originals != *originals) return false;
    const ValueStore& values = session.host().values();
    for (const auto& [name, v] : k.inputs) {
        const Variant* now = values.find(name);
        // A mismatch is a value present now but absent, or different, at planning time, or one
        // absent now that was present then.
        if (now ? !v || !(*v == *now) : v.has_value()) return false;
    }
    // The selection the device is taken to hold, by the planner's own rule.
    for (const auto& [name, v] : k.plan->selection) {
        const Variant* taken = nullptr;
        if (originals) {
            for (const auto& [n, o] : *originals)
                if (n == name) taken = &o;
        } else {
            taken = session.sender().device_value(name);
        }
        if (!(taken ? *taken == v : session.host().value(name) == v)) return false;
    }
    return true;
}

// The first kept plan that holds is returned; kept plans are searched in insertion order.
std::shared_ptr<const TransferPlan> UploadPlanCache::plan(DeviceSession& session, const Selection* originals) {
    const Framing framing = framing_of(session);
    for (const Kept& k : kept_)
        if (holds(session, k, originals, framing)) return k.plan;
    UploadPlanner planner(session);
    Kept k;
    k.plan = std::make_shared<const TransferPlan>(planner.plan(originals));
    const ValueStore& values = session.host().values();
    // Values are read after plan() has undone its writes, so they are the ones the planning
    // started from; a name not in the store is kept as nullopt.
    for (std::string& name : planner.take_inputs()) {
        const Variant* v = values.find(name);
        k.inputs.emplace_back(std::move(name), v ? std::optional<Variant>(*v) : std::nullopt);
    }
    if (originals) k.originals = *originals;
    k.framing = framing;
    // Beyond kMaxPlans the oldest plan is dropped.
    if (kept_.size() >= kMaxPlans) kept_.erase(kept_.begin());
    kept_.push_back(std::move(k));
    return kept_.back().plan;
}

namespace {

// A count, then name and value pairs; load_values reads exactly this layout.
void save_values(CacheOut& out, const std::vector<std::pair<std::string, Variant>>& values) {
    out.count(values.size());
    for (const auto& [name, v] : values) {
        out.str(name);
        out.variant(v);
    }
}

std::vector<std::pair<std::string, Variant>> load_values(CacheIn& in) {
    std::vector<std::pair<std::string, Variant>> values(in.count(9));
    for (auto& [name, v] : values) {
        name = in.str();
        v = in.variant();
    }
    return values;
}

// The field order must match load_group exactly, since the encoding carries no tags.
void save_group(CacheOut& out, const PlanGroup& g) {
    out.str(g.actions_of);
    out.strings(g.actions);
    out.u64(g.action_transactions);
    save_values(out, g.selects);
    out.count(g.entries.size());
    for (const PlannedEntry& e : g.entries) {
        out.u64(e.entry);
        out.str(e.name);
        out.u8(static_cast<std::uint8_t>(e.how));
        out.i32(e.route.command);
        out.i32(e.route.transaction);
        out.str(e.route.index_variable);
        out.i32(e.route.index);
        out.str(e.source);
        out.u64(e.after_transactions);
        out.u8(e.pre_read_actions);
        out.strings(e.post_read);
    }
}

// Into `g`, whose room is reused.
void load_group(CacheIn& in, PlanGroup& g) {
    g.actions_of = in.view();
    in.strings(g.actions);
    g.action_transactions = in.u64();
    g.selects = load_values(in);
    g.entries.resize(in.count(60));
    for (PlannedEntry& e : g.entries) {
        e.entry = in.u64();
        e.name = in.view();
        const std::uint8_t how = in.u8();
        // Any value above NotValid, the last How in its declaration, is refused rather than cast.
        if (how > static_cast<std::uint8_t>(PlannedEntry::How::NotValid)) throw CacheFormatError("an unknown way to take an entry");
        e.how = static_cast<PlannedEntry::How>(how);
        e.route.command = in.i32();
        e.route.transaction = in.i32();
        e.route.index_variable = in.view();
        e.route.index = in.i32();
        e.source = in.view();
        e.after_transactions = in.u64();
        e.pre_read_actions = in.u8() != 0;
        in.strings(e.post_read);
    }
}

// The groups go as a count followed by their already-encoded bytes, so load_plan can view them in
// place.
void save_plan(CacheOut& out, const TransferPlan& p) {
    out.count(p.list.size());
    for (const TransferEntry& e : p.list) {
        out.str(e.name);
        out.u8(e.read_only);
    }
    out.strings(p.hooks_before);
    out.strings(p.hooks_after);
    out.u64(p.hook_transactions);
    out.count(p.groups.size());
    out.append(p.groups.bytes());
    save_values(out, p.selection);
    save_values(out, p.restore);
    out.u64(p.estimate.transactions);
    out.u64(p.estimate.request_bytes);
    out.u64(p.estimate.reply_bytes);
}

// `keeper` passes into the groups' view, so the plan keeps the section's bytes alive; only the
// bytes the groups take are skipped.
TransferPlan load_plan(CacheIn& in, const std::shared_ptr<const void>& keeper) {
    TransferPlan p;
    p.list.resize(in.count(9));
    for (TransferEntry& e : p.list) {
        e.name = in.str();
        e.read_only = in.u8() != 0;
    }
    p.hooks_before = in.strings();
    p.hooks_after = in.strings();
    p.hook_transactions = in.u64();
    const std::size_t groups = in.count(40);
    std::size_t used = 0;
    p.groups = PlanGroups::view(in.rest(), groups, p.list.size(), keeper, used);
    in.skip(used);
    p.selection = load_values(in);
    p.restore = load_values(in);
    p.estimate.transactions = in.u64();
    p.estimate.request_bytes = in.u64();
    p.estimate.reply_bytes = in.u64();
    return p;
}

}  // namespace

// bytes_ views the owned string, and keeper_ shares its ownership, so copies of the groups keep
// the view valid.
PlanGroups::PlanGroups(const std::vector<PlanGroup>& groups) : count_(groups.size()) {
    CacheOut out;
    for (const PlanGroup& g : groups) save_group(out, g);
    auto owned = std::make_shared<const std::string>(out.take());
    bytes_ = *owned;
    keeper_ = std::move(owned);
}

PlanGroups PlanGroups::view(std::string_view bytes, std::size_t count, std::size_t list_size,
                            std::shared_ptr<const void> keeper, std::size_t& used) {
    // Every group is decoded once here, so that walking them later cannot meet a fault.
    CacheIn in(bytes);
    // Rejects a count larger than the number of bytes before any decoding.
    if (count > bytes.size()) throw CacheFormatError("a count beyond the section");
    PlanGroup g;
    for (std::size_t i = 0; i < count; ++i) {
        // Every group is decoded and each entry's position checked against the list, so a later
        // Reader or decoded() call decodes bytes already proven good.
        load_group(in, g);
        for (const PlannedEntry& e : g.entries)
            if (e.entry >= list_size) throw CacheFormatError("an entry beyond the list");
    }
    // The bytes consumed by the groups, which the caller skips.
    used = bytes.size() - in.rest().size();
    PlanGroups out;
    out.bytes_ = bytes.substr(0, used);
    out.count_ = count;
    out.keeper_ = std::move(keeper);
    return out;
}

// Decodes from where the last call stopped and shortens rest_; false once count_ groups have been
// read.
bool PlanGroups::Reader::next(PlanGroup& g) {
    if (left_ == 0) return false;
    CacheIn in(rest_);
    load_group(in, g);
    rest_ = in.rest();
    --left_;
    return true;
}

std::vector<PlanGroup> PlanGroups::decoded() const {
    std::vector<PlanGroup> out(count_);
    Reader r(*this);
    // The result of next is not checked, since exactly count_ groups were proven to decode.
    for (PlanGroup& g : out) r.next(g);
    return out;
}

// Each kept plan is written as: inputs, an originals flag with values, the framing, then the plan;
// load() reads the same order.
std::string UploadPlanCache::save() const {
    CacheOut out;
    out.count(kept_.size());
    for (const Kept& k : kept_) {
        out.count(k.inputs.size());
        for (const auto& [name, v] : k.inputs) {
            out.str(name);
            out.optional_variant(v ? &*v : nullptr);
        }
        out.u8(k.originals.has_value());
        if (k.originals) save_values(out, *k.originals);
        out.u64(k.framing.address_bytes);
        out.u64(k.framing.request_preambles);
        out.u64(k.framing.reply_preambles);
        out.strings(k.framing.connect_names);
        save_plan(out, *k.plan);
    }
    return out.take();
}

bool UploadPlanCache::load(std::string_view section, std::shared_ptr<const void> keeper) {
    try {
        CacheIn in(section);
        // Everything is parsed into a local vector first, so a format error or trailing bytes
        // leave kept_ untouched.
        std::vector<Kept> loaded(in.count(64));
        for (Kept& k : loaded) {
            k.inputs.resize(in.count(9));
            for (auto& [name, v] : k.inputs) {
                name = in.str();
                v = in.optional_variant();
            }
            if (in.u8()) k.originals = load_values(in);
            k.framing.address_bytes = in.u64();
            k.framing.request_preambles = in.u64();
            k.framing.reply_preambles = in.u64();
            k.framing.connect_names = in.strings();
            k.plan = std::make_shared<const TransferPlan>(load_plan(in, keeper));
        }
        // Trailing bytes fail the whole section.
        if (!in.at_end()) return false;
        // Loaded plans follow the existing ones, and the oldest are dropped to keep the bound.
        for (Kept& k : loaded) {
            if (kept_.size() >= kMaxPlans) kept_.erase(kept_.begin());
            kept_.push_back(std::move(k));
        }
        return true;
    } catch (const CacheFormatError&) {
        return false;
    }
}

// The cache is created and the section loaded only on the first call; a failed load leaves an
// empty cache, so plans are simply made anew.
std::shared_ptr<const TransferPlan> DeviceSession::upload_plan(const std::vector<std::pair<std::string, Variant>>* originals) {
    require_connected();
    if (!plans_) {
        plans_ = std::make_unique<UploadPlanCache>();
        if (const ModuleCache* cache = module_cache())
            if (std::optional<std::string_view> section = cache->section("upload plans"))
                plans_->load(*section, module_cache_);
    }
    return plans_->plan(*this, originals);
}

// Copies the plan out of the shared pointer; the copy's groups share the same encoded bytes.
TransferPlan DeviceSession::plan_upload() { return *upload_plan(); }

}  // namespace ddc::runtime
