// The download of a data set into the device: plan (the data set is for this device, the hook
// unlocked it), check (which entries can be written) and write (each command once, with every
// value it carries known), then the selection and the protection put back.
#include <algorithm>
#include <map>
#include <set>

#include "host/language.h"
#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/device_profile.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "runtime/transfer_steps.h"
#include "runtime/wire_values.h"

namespace ddc::runtime {

namespace {

constexpr const char* kAbortVariable = "__DDC__abort_process";

// A download in three parts: plan (the data set is for this device, the hook unlocked it), check
// (which entries can be written) and write (the entries, then the protection put back).
class Download {
public:
    Download(DeviceSession& s, const DataSet& data, const Progress& progress, const DownloadOptions& options)
        : s_(s), host_(s.host()), data_(data), progress_(progress), options_(options), before_(s.stats()),
          entries_(transfer_list(s.host())) {}

    DownloadReport run() {
        check_identity();
        bad_ = check_values();
        if (!bad_.empty() && !options_.partial) {
            report_.not_written = bad_;
            report_.stopped = std::to_string(bad_.size()) + (bad_.size() == 1 ? " value" : " values") +
                              " of the data set cannot be written; nothing was sent (--partial writes the others)";
            return finish();
        }
        report_.not_written = bad_;
        if (!plan()) return finish();
        // From here on the device is unlocked: whatever happens, post_download restores the protection.
        if (!init_fault_.empty()) {
            report_.stopped = "the device was not unlocked: " + init_fault_;
            nothing_written(report_.stopped);
        } else {
            s_.run_hook("__DDC__pre_download");
            write(check());
        }
        for (const Exchange& ex : s_.run_hook("__DDC__post_download"))
            if (!ex.ok()) {
                const std::string why = "the device protection was not restored: " + ex.reason();
                report_.stopped = report_.stopped.empty() ? why : report_.stopped + "; " + why;
            }
        return finish();
    }

private:
    // Refuses a data set of another device.
    void check_identity() {
        const DeviceIdentity device = identity_of(host_);
        const DeviceIdentity& set = data_.device;
        if (set.manufacturer_id != device.manufacturer_id || set.device_type != device.device_type ||
            set.device_revision != device.device_revision)
            throw SessionError("the data set is for manufacturer " + std::to_string(set.manufacturer_id) +
                              ", device type " + std::to_string(set.device_type) + ", revision " +
                              std::to_string(set.device_revision) + "; the device is manufacturer " +
                              std::to_string(device.manufacturer_id) + ", type " + std::to_string(device.device_type) +
                              ", revision " + std::to_string(device.device_revision));
    }

    // Runs the unlocking hook. False when the device was never unlocked (nothing to undo).
    bool plan() {
        // The hook judges the device: it leaves its verdict in __DDC__abort_process.
        const bool judged = host_.is_registered(kAbortVariable, ItemKind::Variable);
        if (judged) host_.set_value(kAbortVariable, Variant::i4(0));
        const std::vector<Exchange> init = s_.run_hook("__DDC__init_download");
        if (const auto verdict = judged ? static_cast<std::int32_t>(host_.value(kAbortVariable).as_double()) : 0;
            verdict != 0) {
            Ref<EnumValue> text = host_.variable(kAbortVariable)->Type()->GetEnumValue(verdict);
            report_.stopped =
                text ? host::default_language(u8(text->Description())) : "download refused (" + std::to_string(verdict) + ")";
            nothing_written(report_.stopped);
            return false;
        }
        for (const Exchange& ex : init)
            if (!ex.ok() && init_fault_.empty()) init_fault_ = ex.reason();
        const DeviceProfile& profile = host_.profile();
        const bool unlocked = profile.mode_variable.empty()
                                  ? init_fault_.empty()
                                  : host_.value(profile.mode_variable).as_double() == profile.mode_unlocked;
        if (!unlocked) {
            // The hook ended before the device was unlocked: nothing to undo.
            report_.stopped = "download not started: " +
                              (init_fault_.empty() ? std::string("the device was not prepared") : init_fault_);
            nothing_written(report_.stopped);
            return false;
        }
        return true;
    }

    // Every value the download would write, checked as a write checks it (type, enumeration,
    // range) under the data set's own values (its units, its kind of interval), before anything is
    // sent. The host's values are put back.
    std::vector<Skipped> check_values() {
        std::map<std::string, std::string> why;
        std::vector<std::pair<std::string, Variant>> given;
        ValueStore::Journal journal;
        ValueStore::Journal* outer = host_.values().record_writes(&journal);
        auto put_back = [&] {
            host_.values().undo(journal);
            host_.values().record_writes(outer);
            host_.forget_computed(ItemKind::Variable);  // computed under the data set's values
        };
        try {
            // Judged as during the download: the transfer's mode stands (a rule may open for it).
            const DeviceProfile& profile = host_.profile();
            if (!profile.mode_variable.empty() && host_.is_registered(profile.mode_variable, ItemKind::Variable))
                host_.set_value(profile.mode_variable, Variant::r8(profile.mode_unlocked));
            for (const TransferEntry& e : entries_) {
                const Variant* v = data_.find(e.name);
                if (e.read_only || v == nullptr || !s_.write_route(e.name).valid()) continue;
                try {
                    host_.set_value(e.name, coerce_value(s_.sender().value_type(e.name), *v, e.name, host_.is_secret(e.name)));
                    given.emplace_back(e.name, *v);
                } catch (const SessionError& ex) {
                    why[e.name] = ex.what();
                }
            }
            for (const auto& [name, v] : given) {
                // An entry the download does not write (read-only by its handling) is not judged.
                if (host_.recompute_variable(name)->GetHandling(0) == kFalse) continue;
                std::vector<std::string> inputs;
                std::vector<std::string>* recorder = host_.values().record_reads(&inputs);
                std::string problem = s_.check_value(name, v);
                host_.values().record_reads(recorder);
                // A range that follows a value the data set gets wrong itself cannot be judged.
                if (problem.ends_with("(range)") &&
                    std::any_of(inputs.begin(), inputs.end(), [&, &entry = name](const std::string& i) { return i != entry && why.count(i); }))
                    continue;
                if (!problem.empty()) why[name] = problem;
            }
        } catch (...) {
            put_back();
            throw;
        }
        put_back();
        std::vector<Skipped> bad;
        for (const TransferEntry& e : entries_)
            if (auto it = why.find(e.name); it != why.end()) bad.push_back({e.name, it->second});
        return bad;
    }

    bool refused_value(const std::string& name) const {
        return std::any_of(bad_.begin(), bad_.end(), [&](const Skipped& b) { return b.name == name; });
    }

    // Which entries can be written at all, judged as the device stands during the download
    // (unlocked with the code the hook put into it).
    std::vector<std::string> check() {
        std::vector<std::string> names;
        const auto& swap = host_.profile().download_code;
        const Variant user_code = swap ? host_.value(swap->user_code) : Variant();
        if (swap) host_.set_value(swap->user_code, host_.value(swap->device_code));
        for (const TransferEntry& e : entries_) {
            if (e.read_only) {
                report_.read_only.push_back({e.name, "marked read-only"});
            } else if (!s_.write_route(e.name).valid()) {
                report_.read_only.push_back({e.name, "no command writes it"});
            } else if (Ref<Variable> v = host_.recompute_variable(e.name); v->GetHandling(0) == kFalse) {
                report_.read_only.push_back({e.name, "read-only by its handling"});
            } else if (v->Valid() == kFalse) {
                report_.not_written.push_back({e.name, "not valid (validity)"});
            } else if (!data_.find(e.name)) {
                report_.not_written.push_back({e.name, "not in the data set"});
            } else if (refused_value(e.name)) {
                continue;  // listed already, with its problem
            } else {
                names.push_back(e.name);
            }
        }
        if (swap) host_.set_value(swap->user_code, user_code);
        return names;
    }

    void write(const std::vector<std::string>& names) {
        total_ = names.size();
        std::size_t done = 0;
        std::vector<std::pair<std::string, Variant>> as_written;
        const std::vector<WriteUnit> units = units_of(names);
        std::vector<bool> sent(units.size(), false);
        // The units of a step not handled yet (a unit goes out with its first entry), in order.
        auto pending = [&](const std::vector<std::size_t>& step) {
            std::vector<std::size_t> out;
            for (std::size_t i : step)
                for (std::size_t u = 0; u < units.size(); ++u)
                    if (!sent[u] && units[u].entries.front() == names[i]) {
                        sent[u] = true;
                        out.push_back(u);
                    }
            return out;
        };
        auto skip = [&](const WriteUnit& unit, const std::string& why) {
            for (const std::string& name : unit.entries) report_.not_written.push_back({name, why});
        };
        for (const std::vector<std::size_t>& step : plan_steps(host_, names, ActionList::PreWrite)) {
            const std::vector<std::size_t> todo = pending(step);
            if (todo.empty()) continue;
            stop_if_asked();
            if (!report_.stopped.empty()) {
                for (std::size_t u : todo) skip(units[u], report_.stopped);
                continue;
            }
            try {
                s_.run_actions(names[step.front()], ActionList::PreWrite);
            } catch (const SessionError& e) {
                for (std::size_t u : todo) skip(units[u], e.what());
                continue;
            }
            for (std::size_t u : todo) {
                for (const std::string& name : units[u].entries)
                    if (progress_) progress_(done++, names.size(), name);
                stop_if_asked();
                if (!report_.stopped.empty()) skip(units[u], report_.stopped);
                else write_unit(units[u], as_written);
            }
        }
        // Also after a stop: the selection the download's methods moved is put back like the
        // protection, with one write each, before the device is left.
        put_back(as_written);
    }

    void stop_if_asked() {
        if (report_.stopped.empty() && options_.stop_requested && options_.stop_requested())
            report_.stopped = "the user asked it to stop";
    }

    // Entries whose host value a later method changed (the selection methods assign the selectors
    // as they select) are written back as they were written, so the device's selection and the
    // values written under it agree again. A lost reply is read back before the write is repeated.
    void put_back(const std::vector<std::pair<std::string, Variant>>& values) {
        for (const auto& [name, v] : values) {
            if (host_.value(name) == v) continue;
            const Route route = s_.write_route(name);
            if (!route.valid()) continue;
            host_.set_value(name, v);
            Exchange ex = send_write(route);
            if (!ex.replied || !ex.error.empty()) {
                const Route back = s_.read_route(name);
                if (back.valid() && s_.exchange(back).ok()) {
                    if (host_.value(name) == v) continue;  // it was taken
                    host_.set_value(name, v);
                    ex = send_write(route);  // it was not: the read says so, so it goes once more
                }
            }
            if (ex.ok()) continue;
            std::erase(report_.written, name);
            std::erase(report_.unchanged, name);
            report_.not_written.push_back({name, "could not be put back: " + ex.reason()});
        }
    }

    // A write the device answered with Busy or a delayed response (32-35) was not carried out: it
    // is sent again, a few times. Anything else is the outcome.
    Exchange send_write(const Route& route) {
        Exchange ex;
        for (int attempt = 0; attempt < 4; ++attempt) {
            ex = s_.exchange(route);
            if (!ex.replied || !ex.error.empty() || ex.comm_error || ex.response_code < 32 || ex.response_code > 35)
                break;
        }
        return ex;
    }

    // One write request as the device takes it: the command, transaction and index that write some
    // entries under the same pre-write actions. Every variable the request carries goes to the
    // device with it, so the entries that share a request travel together, once.
    struct WriteUnit {
        std::string actions;  // the entries' pre-write actions
        Route route;
        std::vector<std::string> entries;  // data-set entries it writes, in list order
        std::vector<std::string> carried;  // every variable of its request (index excluded)
        std::string fault;                 // why its request could not be taken apart
    };

    std::vector<WriteUnit> units_of(const std::vector<std::string>& names) {
        std::vector<WriteUnit> units;
        for (const std::string& name : names) {
            const std::string actions = action_key(host_, name, ActionList::PreWrite);
            const Route route = s_.write_route(name);
            auto same = [&](const WriteUnit& u) { return u.actions == actions && same_request(u.route, route); };
            if (auto it = std::find_if(units.begin(), units.end(), same); it != units.end()) {
                it->entries.push_back(name);
                continue;
            }
            WriteUnit unit{.actions = actions, .route = route, .entries = {name}, .carried = {}, .fault = {}};
            // The layout of a request does not depend on the selection; its index item is set as
            // the exchange will set it.
            try {
                const Variant index = route.index_variable.empty() ? Variant() : host_.value(route.index_variable);
                if (!route.index_variable.empty()) host_.set_value(route.index_variable, Variant::i4(route.index));
                for (auto& [v, value] : s_.sender().describe(route.command, route.transaction).written)
                    unit.carried.push_back(v);
                if (!route.index_variable.empty()) host_.set_value(route.index_variable, index);
            } catch (const SessionError& e) {
                unit.fault = e.what();
            }
            units.push_back(std::move(unit));
        }
        return units;
    }

    static bool same_request(const Route& a, const Route& b) {
        return a.command == b.command && a.transaction == b.transaction && a.index_variable == b.index_variable &&
               a.index == b.index;
    }

    // What this download saw the device hold (read or written), else what the session saw. The
    // download's own record also stands in a dry run, where the sender keeps nothing.
    const Variant* device_holds(const std::string& name) const {
        if (auto it = held_.find(name); it != held_.end()) return &it->second;
        return s_.sender().device_value(name);
    }

    // Writes the unit's entries with one exchange, when the host knows every value the request
    // carries: from the data set, or as the device holds it (seen before, or read now).
    void write_unit(const WriteUnit& unit, std::vector<std::pair<std::string, Variant>>& as_written) {
        if (!unit.fault.empty()) {
            for (const std::string& name : unit.entries) report_.not_written.push_back({name, unit.fault});
            return;
        }
        std::map<std::string, Variant> wanted;
        std::vector<std::string> entries;
        for (const std::string& name : unit.entries) {
            try {
                wanted[name] = coerce_value(s_.sender().value_type(name), *data_.find(name), name, host_.is_secret(name));
                entries.push_back(name);
            } catch (const SessionError& e) {
                report_.not_written.push_back({name, e.what()});
            }
        }
        if (entries.empty()) return;
        // What the device was seen to hold already is not sent again: a value that went through the
        // wire's single precision once would otherwise come back rounded.
        if (std::all_of(entries.begin(), entries.end(), [&](const std::string& n) {
                const Variant* known = device_holds(n);
                return known && *known == wanted[n];
            })) {
            for (const std::string& n : entries) {
                host_.set_value(n, wanted[n]);
                report_.unchanged.push_back(n);
                as_written.emplace_back(n, wanted[n]);
            }
            return;
        }
        // The other values of the request go as the device holds them; those not seen yet are read.
        std::vector<std::string> others;
        for (const std::string& v : unit.carried)
            if (!wanted.count(v)) others.push_back(v);
        read_unknown(others);
        std::vector<std::string> unknown;
        for (const std::string& v : others)
            if (!device_holds(v)) unknown.push_back(v);
        if (!unknown.empty()) {
            std::string list;
            for (std::size_t i = 0; i < unknown.size(); ++i)
                list += (i == 0 ? "" : i + 1 == unknown.size() ? " and " : ", ") + unknown[i];
            const std::string why = list + (unknown.size() == 1 ? " is" : " are") +
                                    " not known (not in the data set and could not be read from the device)";
            for (const std::string& n : entries) report_.not_written.push_back({n, why});
            return;
        }

        std::map<std::string, Variant> old;
        std::set<std::string> held;  // entries the device held already go along unchanged
        for (const std::string& n : entries) {
            old[n] = host_.value(n);
            if (const Variant* known = device_holds(n); known && *known == wanted[n]) held.insert(n);
        }
        for (const std::string& v : others) host_.set_value(v, *device_holds(v));
        for (const std::string& n : entries) host_.set_value(n, wanted[n]);
        const Exchange ex = send_write(unit.route);
        if (!ex.replied || !ex.error.empty()) {
            // Whatever reached the device is unknown: the reply is lost or unreadable.
            read_back(entries, held, wanted, old, ex);
            return;
        }
        if (!ex.ok()) {
            for (const std::string& n : entries) {
                host_.set_value(n, old[n]);  // the device keeps its value, and so does the host
                report_.not_written.push_back({n, ex.reason()});
            }
            // A device that refuses by its mode takes nothing further.
            if (ex.response_type == 4) report_.stopped = "download stopped after " + ex.reason();
            return;
        }
        for (const std::string& n : entries) {
            (held.count(n) ? report_.unchanged : report_.written).push_back(n);
            as_written.emplace_back(n, wanted[n]);
        }
        for (const std::string& v : unit.carried) held_[v] = host_.value(v);
        for (const std::string& n : entries) {
            try {
                s_.run_actions(n, ActionList::PostWrite);
            } catch (const SessionError& e) {
                report_.stopped = e.what();
                break;
            }
        }
    }

    // Reads the variables the device holds but this session has not seen, one exchange per
    // read request. A variable read under a selection of its own is not read here: its actions
    // would move the selection the step's writes stand on.
    void read_unknown(const std::vector<std::string>& names) {
        std::vector<Route> done;
        for (const std::string& v : names) {
            if (device_holds(v) || !action_key(host_, v, ActionList::PreRead).empty()) continue;
            const Route route = s_.read_route(v);
            if (!route.valid()) continue;
            auto same = [&](const Route& r) { return same_request(r, route); };
            if (std::any_of(done.begin(), done.end(), same)) continue;
            done.push_back(route);
            if (!s_.exchange(route).ok()) continue;
            for (const std::string& w : names)
                if (same(s_.read_route(w))) held_[w] = host_.value(w);
        }
    }

    // A write whose reply was lost may have been applied: one read of each entry's read request
    // tells. Entries the device holds are written; those it does not hold are not written; those
    // the read could not settle are uncertain. The download stops either way: the link is not to
    // be trusted with more.
    void read_back(const std::vector<std::string>& entries, const std::set<std::string>& held,
                   std::map<std::string, Variant>& wanted, std::map<std::string, Variant>& old, const Exchange& lost) {
        report_.stopped = "download stopped after " + lost.reason();
        std::vector<std::pair<Route, bool>> reads;  // read requests sent, and whether they were answered
        for (const std::string& n : entries) {
            const Route route = s_.read_route(n);
            bool answered = false;
            auto it = std::find_if(reads.begin(), reads.end(),
                                   [&](const std::pair<Route, bool>& r) { return same_request(r.first, route); });
            if (it != reads.end()) {
                answered = it->second;
            } else if (route.valid()) {
                answered = s_.exchange(route).ok();
                reads.emplace_back(route, answered);
            }
            if (held.count(n)) {
                host_.set_value(n, wanted[n]);
                report_.unchanged.push_back(n);
            } else if (answered && host_.value(n) == wanted[n]) {
                held_[n] = wanted[n];
                report_.written.push_back(n);
            } else if (answered) {
                report_.not_written.push_back({n, lost.reason() + "; read back: the device holds its old value"});
            } else {
                host_.set_value(n, old[n]);
                report_.uncertain.push_back({n, lost.reason() + "; may have been written (it could not be read back)"});
            }
        }
    }

    // Every entry in one list: those the list marks read-only there, the others not written.
    void nothing_written(const std::string& why) {
        for (const TransferEntry& e : entries_)
            if (e.read_only) report_.read_only.push_back({e.name, "marked read-only"});
            else report_.not_written.push_back({e.name, why});
    }

    DownloadReport finish() {
        report_.completed = report_.stopped.empty() && report_.not_written.empty();
        report_.wire = s_.stats().since(before_);
        report_.transactions = report_.wire.transactions;
        if (progress_) progress_(total_, total_, "");
        return report_;
    }

    DeviceSession& s_;
    ReferenceHost& host_;
    const DataSet& data_;
    const Progress& progress_;
    const DownloadOptions options_;
    const WireStats before_;
    std::vector<Skipped> bad_;  // values the device cannot take
    const std::vector<TransferEntry> entries_;
    DownloadReport report_;
    std::string init_fault_;
    std::map<std::string, Variant> held_;  // what this download saw the device hold
    std::size_t total_ = 0;  // entries to write, once known
};

}  // namespace

DownloadReport DeviceSession::download(const DataSet& data, const Progress& progress, const DownloadOptions& options) {
    // A device swapped since connect gets nothing; a data set the download refuses anyway costs no
    // wire time.
    const DeviceIdentity device = identity_of(host_);
    if (data.device.manufacturer_id == device.manufacturer_id && data.device.device_type == device.device_type &&
        data.device.device_revision == device.device_revision)
        check_same_device();
    else
        require_connected();
    return Download(*this, data, progress, options).run();
}

DownloadPlan DeviceSession::plan_download(const DataSet& data, const DownloadOptions& options) {
    require_connected();
    // The same download, run without the link; everything it changed is put back.
    HartSender::KnownState known = sender_->known_state();
    ValueStore::Journal journal;
    ValueStore::Journal* outer = host_.values().record_writes(&journal);
    sender_->set_dry_run(true);
    auto put_back = [&] {
        sender_->set_dry_run(false);
        host_.values().undo(journal);
        host_.values().record_writes(outer);
        sender_->restore_known_state(std::move(known));
    };
    DownloadPlan plan;
    try {
        plan.outcome = Download(*this, data, {}, options).run();
    } catch (...) {
        put_back();
        throw;
    }
    put_back();
    plan.estimate = {.transactions = plan.outcome.wire.transactions,
                     .request_bytes = plan.outcome.wire.request_bytes,
                     .reply_bytes = plan.outcome.wire.reply_bytes};
    return plan;
}

}  // namespace ddc::runtime
