#include "runtime/transfer.h"

#include <algorithm>
#include <map>
#include <optional>

#include "host/language.h"
#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/route_index.h"
#include "runtime/transfer_plan.h"
#include "runtime/transfer_planner.h"
#include "runtime/transfer_steps.h"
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

std::vector<std::string> action_methods(ReferenceHost& host, const std::string& name, ActionList which) {
    std::vector<std::string> methods;
    Ref<ItemRefList> list = host.variable(name)->Actions(which);
    for (std::int32_t i = 0; list && i < list->Count(); ++i) methods.push_back(u8(list->Item(i)->Name()));
    return methods;
}

std::string action_key(ReferenceHost& host, const std::string& name, ActionList which) {
    std::string key;
    for (const std::string& m : action_methods(host, name, which)) key += m + ';';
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


// Executes an upload plan. The plan's order stands while the device answers; the selection the
// device turns out to hold (read among the first entries) may reorder the families, which is
// planned again from there. It goes through the session's public operations only.
class UploadRun {
public:
    UploadRun(DeviceSession& s, const Progress& progress) : s_(s), host_(s.host()), progress_(progress) {}

    UploadReport run() {
        const WireStats before = s_.stats();
        // The session's kept plan serves as it is; another is asked for only when the selection
        // read reorders what follows.
        std::shared_ptr<const TransferPlan> kept = s_.upload_plan();
        const TransferPlan* plan = kept.get();
        std::shared_ptr<const TransferPlan> again;
        // The kept plan's list names the entries for the whole run (a plan asked for again has the same).
        list_ = &kept->list;
        read_.assign(list_->size(), false);
        local_.assign(list_->size(), false);
        for (const std::string& hook : plan->hooks_before) s_.run_hook(hook);
        s_.sender().clear_stored();

        // The groups are walked in order, each decoded into the same room.
        PlanGroups::Reader groups = plan->groups.reader();
        PlanGroup group;
        while (groups.next(group)) {
            if (!group.selects.empty() && !checked_) {
                checked_ = true;
                // The selection as read: a different one than assumed reorders what follows: the
                // selecting groups of a plan made from it take the place of this group and the rest.
                std::vector<std::pair<std::string, Variant>> read;
                for (const auto& [name, v] : plan->selection) read.emplace_back(name, host_.value(name));
                if (read != plan->selection) {
                    again = s_.upload_plan(&read);
                    plan = again.get();
                    groups = plan->groups.reader();
                    while (groups.next(group))
                        if (!group.selects.empty()) run_group(group);
                    break;
                }
            }
            run_group(group);
        }
        if (!checked_) checked_ = true;
        // Selectors the groups did not bring back to the device's selection; after a stop too, so
        // that an upload leaves the device as it found it whenever the link allows.
        for (const auto& [name, v] : plan->selection) {
            // A selection write that failed left the host's value but not the device's.
            const Variant* held = s_.sender().device_value(name);
            if (held ? *held == v && host_.value(name) == v : host_.value(name) == v) continue;
            const Route route = s_.write_route(name);
            if (!route.valid()) continue;
            host_.set_value(name, v);
            const Exchange ex = s_.exchange(route);
            if (!ex.ok()) fail(name, "the selection was not put back: " + ex.reason());
        }
        selection_ = plan->selection;
        for (const std::string& hook : plan->hooks_after) s_.run_hook(hook);
        if (progress_) progress_(list_->size(), list_->size(), "");

        UploadReport report;
        for (std::size_t i = 0; i < list_->size(); ++i) {
            if (read_[i]) report.read.push_back((*list_)[i].name);
            else if (local_[i]) report.local.push_back((*list_)[i].name);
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
        for (std::size_t i = 0; i < list_->size(); ++i)
            if ((*list_)[i].name == name) {
                read_[i] = false;
                failed_[i] = {name, why};
            }
    }

    void run_group(const PlanGroup& g) {
        std::vector<const PlannedEntry*> todo;
        for (const PlannedEntry& p : g.entries) {
            if (!stopped_.empty()) failed_[p.entry] = {p.name, stopped_};
            else if (p.how == PlannedEntry::How::Local) mark(local_, p.entry);
            // Validity decides for an entry with pre-read actions alone (the plan knows which): they
            // would select what is not there. The others are judged by nothing here.
            else if (p.pre_read_actions && (p.how == PlannedEntry::How::NotValid || !host_.variable_validity(p.name)))
                failed_[p.entry] = {p.name, "not valid (validity)"};
            // Validity says what to show; the device holds the value all the same. Read whatever
            // the host's values are, so the data set does not depend on what was read before.
            else todo.push_back(&p);
        }
        if (!todo.empty() && !g.actions_of.empty()) {
            try {
                s_.run_methods(g.actions, g.actions_of, ActionList::PreRead);
            } catch (const SessionError& e) {
                for (const PlannedEntry* p : todo) failed_[p->entry] = {p->name, e.what()};
                todo.clear();
            }
        }
        done_ += g.entries.size() - todo.size();
        for (const PlannedEntry* p : todo) {
            if (progress_) progress_(done_++, list_->size(), p->name);
            if (!stopped_.empty()) {
                failed_[p->entry] = {p->name, stopped_};
                continue;
            }
            if (!take(*p)) continue;
            try {
                // The plan holds the action lists: running them needs no look at the attributes.
                s_.run_methods(p->post_read, p->name, ActionList::PostRead);
                mark(read_, p->entry);
            } catch (const SessionError& e) {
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
        } else if (p.how == PlannedEntry::How::SameRequest && sender.stored(p.source)) {
            const Variant v = host_.value(p.source);
            host_.set_value(p.name, v);
            sender.note_device_value(p.name, v);
            return true;
        } else if (p.how == PlannedEntry::How::Carried && sender.stored(p.name)) {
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
    // Every plan of a run is made from the same list; an entry beyond it is never reported.
    static void mark(std::vector<bool>& v, std::size_t entry) {
        if (entry < v.size()) v[entry] = true;
    }

    const std::vector<TransferEntry>* list_ = nullptr;
    std::map<std::size_t, Skipped> failed_;
    std::vector<bool> read_, local_;  // by position in the list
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

DeviceIdentity identity_of(ReferenceHost& host) {
    auto num = [&](const char* name) { return static_cast<long>(host.value(name).as_double()); };
    return {.manufacturer_id = static_cast<int>(num("manufacturer_id")),
            .device_type = static_cast<int>(num("device_type")),
            .device_revision = static_cast<int>(num("transmitter_revision")),
            .device_id = num("device_id"),
            .tag = u8(host.value("tag").as_string())};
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
    out.secrets = host.profile().secrets;
    return out;
}

}  // namespace ddc::runtime
