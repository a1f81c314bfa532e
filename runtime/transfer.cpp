#include "runtime/transfer.h"

#include <map>
#include <optional>
#include <set>

#include "host/text.h"
#include "host/language.h"
#include "runtime/data_set.h"
#include "runtime/device_profile.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/route_index.h"
#include "runtime/transfer_plan.h"
#include "runtime/transfer_planner.h"
#include "runtime/wire_values.h"

namespace ddc::runtime {

std::vector<TransferEntry> transfer_list(ReferenceHost& host) {
    std::vector<TransferEntry> out;
    Ref<MenuItemList> items = host.menu(kTransferMenu)->Items();
    for (std::int32_t i = 0; items && i < items->Count(); ++i) {
        Ref<MenuItem> item = items->Item(i);
        Ref<ItemRef> r = item->GetRef();
        if (!r || r->Kind() != static_cast<std::int32_t>(ItemKind::Variable)) continue;
        out.push_back({u8(r->Name()), item->GetQualifier(1) != kFalse});
    }
    return out;
}

namespace {

// Entries whose host value a later method changed (the selection methods assign the selectors as
// they select) are written back as they were read or written, so the device's selection and the
// values read or written under it agree again. Returns the entries that failed.
std::vector<Skipped> put_back(DeviceSession& s, const std::vector<std::pair<std::string, Variant>>& values) {
    std::vector<Skipped> failed;
    for (const auto& [name, v] : values) {
        if (s.host().value(name) == v) continue;
        const Route route = s.write_route(name);
        if (!route.valid()) continue;
        s.host().set_value(name, v);
        const Exchange ex = s.exchange(route);
        if (!ex.ok()) failed.push_back({name, "could not be put back: " + ex.reason()});
    }
    return failed;
}

std::string action_key(ReferenceHost& host, const std::string& name, ActionList which) {
    std::string key;
    Ref<ItemRefList> list = host.variable(name)->Actions(which);
    for (std::int32_t i = 0; list && i < list->Count(); ++i) key += u8(list->Item(i)->Name()) + ';';
    return key;
}

// Entries in the order they are handled: each entry with actions pulls every later entry with the
// same actions in behind it, so that one selection serves them all.
std::vector<std::vector<std::size_t>> plan_steps(ReferenceHost& host, const std::vector<std::string>& names,
                                                 ActionList which) {
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(action_key(host, n, which));
    std::vector<std::vector<std::size_t>> steps;
    std::vector<bool> planned(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (planned[i]) continue;
        std::vector<std::size_t> step{i};
        planned[i] = true;
        if (!keys[i].empty())
            for (std::size_t j = i + 1; j < names.size(); ++j)
                if (!planned[j] && keys[j] == keys[i]) {
                    step.push_back(j);
                    planned[j] = true;
                }
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace

// Executes an upload plan. The plan's order stands while the device answers; the selection the
// device turns out to hold (read among the first entries) may reorder the families, which is
// planned again from there. It goes through the session's public operations only.
class UploadRun {
public:
    UploadRun(DeviceSession& s, const Progress& progress) : s_(s), host_(s.host()), progress_(progress) {}

    UploadReport run() {
        const WireStats before = s_.stats();
        // The session's kept plan serves as it is; a copy is made only when the selection read
        // reorders what follows.
        std::shared_ptr<const TransferPlan> kept = s_.upload_plan();
        const TransferPlan* plan = kept.get();
        TransferPlan reordered;
        names_.clear();
        names_.reserve(plan->list.size());
        for (const TransferEntry& e : plan->list) names_.push_back(e.name);
        for (const std::string& hook : plan->hooks_before) s_.run_hook(hook);
        s_.sender().clear_stored();

        for (std::size_t g = 0; g < plan->groups.size(); ++g) {
            if (!plan->groups[g].selects.empty() && !checked_) {
                checked_ = true;
                // The selection as read: a different one than assumed reorders what follows.
                std::vector<std::pair<std::string, Variant>> read;
                for (const auto& [name, v] : plan->selection) read.emplace_back(name, host_.value(name));
                if (read != plan->selection) {
                    std::shared_ptr<const TransferPlan> again = s_.upload_plan(&read);
                    reordered = *plan;
                    reordered.groups.erase(reordered.groups.begin() + static_cast<std::ptrdiff_t>(g), reordered.groups.end());
                    for (const PlanGroup& later : again->groups)
                        if (!later.selects.empty()) reordered.groups.push_back(later);
                    reordered.selection = again->selection;
                    reordered.restore = again->restore;
                    plan = &reordered;
                }
            }
            run_group(plan->groups[g]);
        }
        if (!checked_) checked_ = true;
        // Selectors the groups did not bring back to the device's selection.
        if (stopped_.empty())
            for (const auto& [name, v] : plan->selection) {
                if (host_.value(name) == v) continue;
                const Route route = s_.write_route(name);
                if (!route.valid()) continue;
                host_.set_value(name, v);
                const Exchange ex = s_.exchange(route);
                if (!ex.ok()) fail(name, "the selection was not put back: " + ex.reason());
            }
        selection_ = plan->selection;
        for (const std::string& hook : plan->hooks_after) s_.run_hook(hook);
        if (progress_) progress_(names_.size(), names_.size(), "");

        UploadReport report;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (read_.count(i)) report.read.push_back(names_[i]);
            else if (local_.count(i)) report.local.push_back(names_[i]);
            else if (auto it = failed_.find(i); it != failed_.end()) report.failed.push_back(it->second);
        }
        report.wire = s_.stats().since(before);
        report.transactions = report.wire.transactions;
        return report;
    }

    // The selection the device had, and was left with.
    std::vector<std::pair<std::string, Variant>>& selection() { return selection_; }

private:
    void fail(const std::string& name, const std::string& why) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) {
                read_.erase(i);
                failed_[i] = {name, why};
            }
    }

    void run_group(const PlanGroup& g) {
        std::vector<const PlannedEntry*> todo;
        for (const PlannedEntry& p : g.entries) {
            if (!stopped_.empty()) failed_[p.entry] = {p.name, stopped_};
            else if (p.how == PlannedEntry::How::Local) local_.insert(p.entry);
            else if (p.how == PlannedEntry::How::NotValid || !host_.variable_validity(p.name))
                failed_[p.entry] = {p.name, "not valid (validity)"};
            else todo.push_back(&p);
        }
        if (!todo.empty() && !g.actions_of.empty()) {
            try {
                s_.run_actions(g.actions_of, ActionList::PreRead);
            } catch (const EngineError& e) {
                for (const PlannedEntry* p : todo) failed_[p->entry] = {p->name, e.what()};
                todo.clear();
            }
        }
        done_ += g.entries.size() - todo.size();
        for (const PlannedEntry* p : todo) {
            if (progress_) progress_(done_++, names_.size(), p->name);
            if (!stopped_.empty()) {
                failed_[p->entry] = {p->name, stopped_};
                continue;
            }
            if (!take(*p)) continue;
            try {
                s_.run_actions(p->name, ActionList::PostRead);
                read_.insert(p->entry);
            } catch (const EngineError& e) {
                failed_[p->entry] = {p->name, e.what()};
            }
        }
    }

    // Brings the entry's device value into the host: from a reply the session has, else by its own
    // exchange. False when it failed.
    bool take(const PlannedEntry& p) {
        HartSender& sender = s_.sender();
        if (p.how == PlannedEntry::How::FromConnect) {
            for (const auto& [name, v] : s_.connect_values())
                if (name == p.name) {
                    host_.set_value(p.name, v);
                    return true;
                }
        } else if (p.how == PlannedEntry::How::SameRequest && sender.stored().count(p.source)) {
            const Variant v = host_.value(p.source);
            host_.set_value(p.name, v);
            sender.note_device_value(p.name, v);
            return true;
        } else if (p.how == PlannedEntry::How::Carried && sender.stored().count(p.name)) {
            return true;
        }
        const Exchange ex = s_.exchange(p.route);
        if (ex.ok()) return true;
        failed_[p.entry] = {p.name, ex.reason()};
        if (!ex.replied) stopped_ = "upload stopped after " + ex.reason();
        return false;
    }

    DeviceSession& s_;
    ReferenceHost& host_;
    const Progress& progress_;
    std::vector<std::string> names_;
    std::map<std::size_t, Skipped> failed_;
    std::set<std::size_t> read_, local_;
    std::string stopped_;
    std::size_t done_ = 0;
    bool checked_ = false;
    std::vector<std::pair<std::string, Variant>> selection_;
};

UploadReport DeviceSession::upload(const Progress& progress) {
    require_connected();
    UploadRun run(*this, progress);
    UploadReport report = run.run();
    selection_ = std::move(run.selection());
    not_uploaded_.clear();
    for (const Skipped& f : report.failed) not_uploaded_.push_back(f.name);
    return report;
}

namespace {

constexpr const char* kAbortVariable = "__DDC__abort_process";

DeviceIdentity identity_of(ReferenceHost& host) {
    auto num = [&](const char* name) { return static_cast<long>(host.value(name).as_double()); };
    return {.manufacturer_id = static_cast<int>(num("manufacturer_id")),
            .device_type = static_cast<int>(num("device_type")),
            .device_revision = static_cast<int>(num("transmitter_revision")),
            .device_id = num("device_id"),
            .tag = u8(host.value("tag").as_string())};
}

// A download in three parts: plan (the data set is for this device, the hook unlocked it), check
// (which entries can be written) and write (the entries, then the protection put back).
class Download {
public:
    Download(DeviceSession& s, const DataSet& data, const Progress& progress)
        : s_(s), host_(s.host()), data_(data), progress_(progress), before_(s.stats()),
          entries_(transfer_list(s.host())) {}

    DownloadReport run() {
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
    // Refuses a data set of another device; runs the unlocking hook. False when the device was
    // never unlocked (nothing to undo).
    bool plan() {
        const DeviceIdentity device = identity_of(host_);
        const DeviceIdentity& set = data_.device;
        if (set.manufacturer_id != device.manufacturer_id || set.device_type != device.device_type ||
            set.device_revision != device.device_revision)
            throw EngineError("the data set is for manufacturer " + std::to_string(set.manufacturer_id) +
                              ", device type " + std::to_string(set.device_type) + ", revision " +
                              std::to_string(set.device_revision) + "; the device is manufacturer " +
                              std::to_string(device.manufacturer_id) + ", type " + std::to_string(device.device_type) +
                              ", revision " + std::to_string(device.device_revision));

        // The hook judges the device: it leaves its verdict in __DDC__abort_process.
        const bool judged = host_.is_registered(kAbortVariable, ItemKind::Variable);
        if (judged) host_.set_value(kAbortVariable, Variant::i4(0));
        const std::vector<Exchange> init = s_.run_hook("__DDC__init_download");
        if (const auto verdict = judged ? static_cast<std::int32_t>(host_.value(kAbortVariable).as_double()) : 0;
            verdict != 0) {
            Ref<EnumValue> text = host_.variable(kAbortVariable)->Type()->GetEnumValue(verdict);
            report_.stopped =
                text ? host::default_language(u8(text->Description())) : "download refused (" + std::to_string(verdict) + ")";
            for (const TransferEntry& e : entries_)
                if (e.read_only) report_.read_only.push_back({e.name, "marked read-only"});
            nothing_written(report_.stopped);
            return false;
        }
        for (const Exchange& ex : init)
            if (!ex.ok() && init_fault_.empty()) init_fault_ = ex.reason();
        const DeviceProfile& profile = device_profile();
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

    // Which entries can be written at all, judged as the device stands during the download
    // (unlocked with the code the hook put into it).
    std::vector<std::string> check() {
        std::vector<std::string> names;
        const auto& swap = device_profile().download_code;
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
        for (const std::vector<std::size_t>& step : plan_steps(host_, names, ActionList::PreWrite)) {
            if (!report_.stopped.empty()) {
                for (std::size_t i : step) report_.not_written.push_back({names[i], report_.stopped});
                continue;
            }
            try {
                s_.run_actions(names[step.front()], ActionList::PreWrite);
            } catch (const EngineError& e) {
                for (std::size_t i : step) report_.not_written.push_back({names[i], e.what()});
                continue;
            }
            for (std::size_t i : step) {
                const std::string& name = names[i];
                if (progress_) progress_(done++, names.size(), name);
                if (!report_.stopped.empty()) {
                    report_.not_written.push_back({name, report_.stopped});
                    continue;
                }
                if (std::optional<Variant> v = write_one(name)) as_written.emplace_back(name, std::move(*v));
            }
        }
        if (report_.stopped.empty())
            for (Skipped& f : put_back(s_, as_written)) {
                std::erase(report_.written, f.name);
                report_.not_written.push_back(std::move(f));
            }
    }

    // Writes one entry; the value the device holds afterwards, none when it was not written.
    std::optional<Variant> write_one(const std::string& name) {
        const Variant old = host_.value(name);
        Variant value;
        try {
            value = coerce_value(s_.sender().value_type(name), *data_.find(name), name);
        } catch (const EngineError& e) {
            report_.not_written.push_back({name, e.what()});
            return std::nullopt;
        }
        // What the device was seen to hold already is not sent again: a value that went through the
        // wire's single precision once would otherwise come back rounded.
        if (const Variant* known = s_.sender().device_value(name); known && *known == value) {
            host_.set_value(name, value);
            report_.unchanged.push_back(name);
            return value;
        }
        host_.set_value(name, value);
        const Exchange ex = s_.exchange(s_.write_route(name));
        if (!ex.replied) {
            if (read_back_written(name, value, old, ex)) return value;
            return std::nullopt;
        }
        if (!ex.ok()) {
            host_.set_value(name, old);  // the device keeps its value, and so does the host
            report_.not_written.push_back({name, ex.reason()});
            // No reply, or a device that refuses by its mode: nothing further would be taken.
            if (!ex.replied || ex.response_type == 4) report_.stopped = "download stopped after " + ex.reason();
            return std::nullopt;
        }
        report_.written.push_back(name);
        try {
            s_.run_actions(name, ActionList::PostWrite);
        } catch (const EngineError& e) {
            report_.stopped = e.what();
        }
        return value;
    }

    // A write whose reply was lost may have been applied: one read tells. True when the device
    // holds the value (written); otherwise the entry is reported not written or uncertain. The
    // download stops either way: the link is not to be trusted with more.
    bool read_back_written(const std::string& name, const Variant& value, const Variant& old, const Exchange& lost) {
        report_.stopped = "download stopped after " + lost.reason();
        const Route route = s_.read_route(name);
        Exchange back;
        if (route.valid()) back = s_.exchange(route);
        if (back.ok() && host_.value(name) == value) {
            report_.written.push_back(name);
            return true;
        }
        if (back.ok()) {
            report_.not_written.push_back({name, lost.reason() + "; read back: the device holds its old value"});
        } else {
            host_.set_value(name, old);
            report_.uncertain.push_back({name, lost.reason() + "; may have been written (it could not be read back)"});
        }
        return false;
    }

    void nothing_written(const std::string& why) {
        for (const TransferEntry& e : entries_)
            if (!e.read_only) report_.not_written.push_back({e.name, why});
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
    const WireStats before_;
    const std::vector<TransferEntry> entries_;
    DownloadReport report_;
    std::string init_fault_;
    std::size_t total_ = 0;  // entries to write, once known
};

}  // namespace

DownloadReport DeviceSession::download(const DataSet& data, const Progress& progress) {
    // A device swapped since connect gets nothing; a data set the download refuses anyway costs no
    // wire time.
    const DeviceIdentity device = identity_of(host_);
    if (data.device.manufacturer_id == device.manufacturer_id && data.device.device_type == device.device_type &&
        data.device.device_revision == device.device_revision)
        check_same_device();
    else
        require_connected();
    return Download(*this, data, progress).run();
}

DownloadPlan DeviceSession::plan_download(const DataSet& data) {
    require_connected();
    // The same download, run without the link; everything it changed is put back.
    HartSender::Memory memory = sender_->memory();
    ValueStore::Journal journal;
    ValueStore::Journal* outer = host_.values().record_writes(&journal);
    sender_->set_dry_run(true);
    auto put_back = [&] {
        sender_->set_dry_run(false);
        host_.values().undo(journal);
        host_.values().record_writes(outer);
        sender_->restore(std::move(memory));
    };
    DownloadPlan plan;
    try {
        plan.outcome = Download(*this, data, {}).run();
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

DataSet DeviceSession::snapshot() {
    ReferenceHost& host = host_;
    DataSet out;
    out.device = identity_of(host);
    out.dd = {.manufacturer = u8(host.info().ManufacturerName()),
              .device = u8(host.info().DeviceName()),
              .version = u8(host.info().GetLocalVersion()),
              .server = u8(host.info().ServerName())};
    for (const TransferEntry& e : transfer_list(host)) out.values.emplace_back(e.name, host.value(e.name));
    // Values that depend on a selection were read under this one (the device still holds it).
    for (const auto& [name, v] : selection_) out.context.emplace_back(name, host.value(name));
    for (const std::string& name : not_uploaded_) out.mark_missing(name);
    return out;
}

}  // namespace ddc::runtime
