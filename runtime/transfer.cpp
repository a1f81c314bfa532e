#include "runtime/transfer.h"

#include <map>
#include <set>

#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/route_index.h"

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

// Upload and download, with access to the session's sender, routes and method runtime.
class Transfer {
public:
    static UploadReport upload(DeviceSession& s, const Progress& progress);
    static DownloadReport download(DeviceSession& s, const DataSet& data, const Progress& progress);
    static DataSet snapshot(DeviceSession& s);

private:
    // Entries in the order they are handled: each entry with actions pulls every later entry with
    // the same actions in behind it, so that one selection serves them all.
    static std::vector<std::vector<std::size_t>> plan(ReferenceHost& host, const std::vector<std::string>& names,
                                                      ActionList which);
    static std::string action_key(ReferenceHost& host, const std::string& name, ActionList which);
    static void run_actions(DeviceSession& s, const std::string& name, ActionList which) {
        s.run_actions(name, static_cast<int>(which));
    }
    // Runs a hook; the exchanges it made, for the caller to judge.
    static std::vector<Exchange> hook(DeviceSession& s, const std::string& name) {
        s.sender_->take_outcomes();
        Bool16 in_abort = kFalse;
        s.runtime_->run(name, in_abort);
        return s.sender_->take_outcomes();
    }
    // Entries whose host value a later method changed (the selection methods assign the selectors
    // as they select) are written back as they were read or written, so the device's selection and
    // the values read or written under it agree again. Returns the entries that failed.
    static std::vector<Skipped> put_back(DeviceSession& s, const std::vector<std::pair<std::string, Variant>>& values) {
        std::vector<Skipped> failed;
        for (const auto& [name, v] : values) {
            if (s.host_.value(name) == v) continue;
            const Route route = s.write_route(name);
            if (!route.valid()) continue;
            s.host_.set_value(name, v);
            if (!route.index_variable.empty()) s.host_.set_value(route.index_variable, Variant::i4(route.index));
            const Exchange ex = s.sender_->send(route.command, route.transaction);
            s.sender_->take_outcomes();
            if (!ex.ok()) failed.push_back({name, "could not be put back: " + ex.reason()});
        }
        return failed;
    }
    static WireStats delta(const WireStats& now, const WireStats& before) {
        return {.transactions = now.transactions - before.transactions,
                .failed = now.failed - before.failed,
                .request_bytes = now.request_bytes - before.request_bytes,
                .reply_bytes = now.reply_bytes - before.reply_bytes};
    }
};

std::string Transfer::action_key(ReferenceHost& host, const std::string& name, ActionList which) {
    std::string key;
    Ref<ItemRefList> list = host.variable(name)->Actions(which);
    for (std::int32_t i = 0; list && i < list->Count(); ++i) key += u8(list->Item(i)->Name()) + ';';
    return key;
}

std::vector<std::vector<std::size_t>> Transfer::plan(ReferenceHost& host, const std::vector<std::string>& names,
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

UploadReport Transfer::upload(DeviceSession& s, const Progress& progress) {
    s.require_connected();
    ReferenceHost& host = s.host_;
    const WireStats before = s.stats();
    UploadReport report;
    const std::vector<TransferEntry> entries = transfer_list(host);
    std::vector<std::string> names;
    for (const TransferEntry& e : entries) names.push_back(e.name);

    hook(s, "__DDC__init_upload");
    hook(s, "__DDC__pre_upload");  // every element variable is valid from here on
    s.sender_->clear_stored();

    std::map<std::size_t, Skipped> failed;
    std::set<std::size_t> read, local;
    std::string stopped;
    std::size_t done = 0;
    std::vector<std::pair<std::string, Variant>> as_read;
    for (const std::vector<std::size_t>& step : plan(host, names, ActionList::PreRead)) {
        std::vector<std::size_t> todo;
        for (std::size_t i : step) {
            const std::string& name = names[i];
            if (!stopped.empty()) failed[i] = {name, stopped};
            else if (!s.read_route(name).valid()) local.insert(i);
            else if (!host.variable_validity(name)) failed[i] = {name, "not valid (validity)"};
            else todo.push_back(i);
        }
        if (!todo.empty()) {
            try {
                run_actions(s, names[todo.front()], ActionList::PreRead);
            } catch (const EngineError& e) {
                for (std::size_t i : todo) failed[i] = {names[i], e.what()};
                todo.clear();
            }
        }
        done += step.size() - todo.size();
        for (std::size_t i : todo) {
            const std::string& name = names[i];
            if (progress) progress(done++, names.size(), name);
            if (!stopped.empty()) {
                failed[i] = {name, stopped};
                continue;
            }
            // A reply read for an earlier entry may already have brought this one.
            if (!s.sender_->stored().count(name)) {
                const Route route = s.read_route(name);
                if (!route.index_variable.empty()) host.set_value(route.index_variable, Variant::i4(route.index));
                const Exchange ex = s.sender_->send(route.command, route.transaction);
                s.sender_->take_outcomes();
                if (!ex.ok()) {
                    failed[i] = {name, ex.reason()};
                    if (!ex.replied) stopped = "upload stopped after " + ex.reason();
                    continue;
                }
            }
            as_read.emplace_back(name, host.value(name));
            try {
                run_actions(s, name, ActionList::PostRead);
                read.insert(i);
            } catch (const EngineError& e) {
                failed[i] = {name, e.what()};
            }
        }
    }
    if (stopped.empty())
        for (const Skipped& f : put_back(s, as_read)) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == f.name) {
                    read.erase(i);
                    failed[i] = f;
                }
        }
    hook(s, "__DDC__post_upload");
    if (progress) progress(names.size(), names.size(), "");

    for (std::size_t i = 0; i < names.size(); ++i) {
        if (read.count(i)) report.read.push_back(names[i]);
        else if (local.count(i)) report.local.push_back(names[i]);
        else if (auto it = failed.find(i); it != failed.end()) report.failed.push_back(it->second);
    }
    report.wire = delta(s.stats(), before);
    report.transactions = report.wire.transactions;
    return report;
}

DownloadReport Transfer::download(DeviceSession& s, const DataSet& data, const Progress& progress) {
    s.require_connected();
    ReferenceHost& host = s.host_;
    auto num = [&](const char* name) { return static_cast<long>(host.value(name).as_double()); };
    const DeviceIdentity device{.manufacturer_id = static_cast<int>(num("manufacturer_id")),
                                .device_type = static_cast<int>(num("device_type")),
                                .device_revision = static_cast<int>(num("transmitter_revision")),
                                .device_id = 0,
                                .tag = {}};
    if (data.device.manufacturer_id != device.manufacturer_id || data.device.device_type != device.device_type ||
        data.device.device_revision != device.device_revision)
        throw EngineError("the data set is for manufacturer " + std::to_string(data.device.manufacturer_id) +
                          ", device type " + std::to_string(data.device.device_type) + ", revision " +
                          std::to_string(data.device.device_revision) + "; the device is manufacturer " +
                          std::to_string(device.manufacturer_id) + ", type " + std::to_string(device.device_type) +
                          ", revision " + std::to_string(device.device_revision));

    const WireStats before = s.stats();
    DownloadReport report;
    const std::vector<TransferEntry> entries = transfer_list(host);
    std::size_t total = 0;  // entries to write, once known
    auto finish = [&] {
        report.completed = report.stopped.empty() && report.not_written.empty();
        report.wire = delta(s.stats(), before);
        report.transactions = report.wire.transactions;
        if (progress) progress(total, total, "");
        return report;
    };
    auto nothing_written = [&](const std::string& why) {
        for (const TransferEntry& e : entries)
            if (!e.read_only) report.not_written.push_back({e.name, why});
    };

    // The hook judges the device: it leaves its verdict in __DDC__abort_process.
    host.set_value("__DDC__abort_process", Variant::i4(0));
    const std::vector<Exchange> init = hook(s, "__DDC__init_download");
    if (const auto verdict = static_cast<std::int32_t>(host.value("__DDC__abort_process").as_double()); verdict != 0) {
        Ref<EnumValue> text = host.variable("__DDC__abort_process")->Type()->GetEnumValue(verdict);
        report.stopped = text ? default_language(u8(text->Description())) : "download refused (" + std::to_string(verdict) + ")";
        for (const TransferEntry& e : entries)
            if (e.read_only) report.read_only.push_back({e.name, "marked read-only"});
        nothing_written(report.stopped);
        return finish();
    }
    std::string init_fault;
    for (const Exchange& ex : init)
        if (!ex.ok() && init_fault.empty()) init_fault = ex.reason();
    if (host.value("UpDownloadMode").as_double() != 2) {
        // The hook ended before the device was unlocked: nothing to undo.
        report.stopped = "download not started: " + (init_fault.empty() ? std::string("the device was not prepared") : init_fault);
        nothing_written(report.stopped);
        return finish();
    }

    // From here on the device is unlocked: whatever happens, post_download restores the protection.
    if (!init_fault.empty()) {
        report.stopped = "the device was not unlocked: " + init_fault;
        nothing_written(report.stopped);
    } else {
        hook(s, "__DDC__pre_download");
        // Which entries can be written at all, judged as the device stands during the download
        // (unlocked with the code the hook put into it).
        std::vector<std::string> names;
        {
            const Variant user_code = host.value("parProtectCode");
            host.set_value("parProtectCode", host.value("parProtectCode_DEVICE"));
            for (const TransferEntry& e : entries) {
                if (e.read_only) {
                    report.read_only.push_back({e.name, "marked read-only"});
                } else if (!s.write_route(e.name).valid()) {
                    report.read_only.push_back({e.name, "no command writes it"});
                } else if (Ref<Variable> v = host.recompute_variable(e.name); v->GetHandling(0) == kFalse) {
                    report.read_only.push_back({e.name, "read-only by its handling"});
                } else if (v->Valid() == kFalse) {
                    report.not_written.push_back({e.name, "not valid (validity)"});
                } else if (!data.find(e.name)) {
                    report.not_written.push_back({e.name, "not in the data set"});
                } else {
                    names.push_back(e.name);
                }
            }
            host.set_value("parProtectCode", user_code);
        }

        total = names.size();
        std::size_t done = 0;
        std::vector<std::pair<std::string, Variant>> as_written;
        for (const std::vector<std::size_t>& step : plan(host, names, ActionList::PreWrite)) {
            if (!report.stopped.empty()) {
                for (std::size_t i : step) report.not_written.push_back({names[i], report.stopped});
                continue;
            }
            try {
                run_actions(s, names[step.front()], ActionList::PreWrite);
            } catch (const EngineError& e) {
                for (std::size_t i : step) report.not_written.push_back({names[i], e.what()});
                continue;
            }
            for (std::size_t i : step) {
                const std::string& name = names[i];
                if (progress) progress(done++, names.size(), name);
                if (!report.stopped.empty()) {
                    report.not_written.push_back({name, report.stopped});
                    continue;
                }
                const Variant old = host.value(name);
                Variant value;
                try {
                    value = coerce_value(s.sender_->wire_type(name), *data.find(name), name);
                } catch (const EngineError& e) {
                    report.not_written.push_back({name, e.what()});
                    continue;
                }
                // What the device was seen to hold already is not sent again: a value that went
                // through the wire's single precision once would otherwise come back rounded.
                if (const Variant* known = s.sender_->device_value(name); known && *known == value) {
                    host.set_value(name, value);
                    report.unchanged.push_back(name);
                    as_written.emplace_back(name, value);
                    continue;
                }
                host.set_value(name, value);
                const Route route = s.write_route(name);
                if (!route.index_variable.empty()) host.set_value(route.index_variable, Variant::i4(route.index));
                const Exchange ex = s.sender_->send(route.command, route.transaction);
                s.sender_->take_outcomes();
                if (!ex.ok()) {
                    host.set_value(name, old);  // the device keeps its value, and so does the host
                    report.not_written.push_back({name, ex.reason()});
                    // No reply, or a device that refuses by its mode: nothing further would be taken.
                    if (!ex.replied || ex.response_type == 4) report.stopped = "download stopped after " + ex.reason();
                    continue;
                }
                report.written.push_back(name);
                as_written.emplace_back(name, value);
                try {
                    run_actions(s, name, ActionList::PostWrite);
                } catch (const EngineError& e) {
                    report.stopped = e.what();
                }
            }
        }
        if (report.stopped.empty())
            for (Skipped& f : put_back(s, as_written)) {
                std::erase(report.written, f.name);
                report.not_written.push_back(std::move(f));
            }
    }
    const std::vector<Exchange> post = hook(s, "__DDC__post_download");
    for (const Exchange& ex : post)
        if (!ex.ok()) {
            const std::string why = "the device protection was not restored: " + ex.reason();
            report.stopped = report.stopped.empty() ? why : report.stopped + "; " + why;
        }
    return finish();
}

DataSet Transfer::snapshot(DeviceSession& s) {
    ReferenceHost& host = s.host_;
    DataSet out;
    auto num = [&](const char* name) { return static_cast<long>(host.value(name).as_double()); };
    out.device = {.manufacturer_id = static_cast<int>(num("manufacturer_id")),
                  .device_type = static_cast<int>(num("device_type")),
                  .device_revision = static_cast<int>(num("transmitter_revision")),
                  .device_id = num("device_id"),
                  .tag = u8(host.value("tag").as_string())};
    out.dd = {.manufacturer = u8(host.info().ManufacturerName()),
              .device = u8(host.info().DeviceName()),
              .version = u8(host.info().GetLocalVersion()),
              .server = u8(host.info().ServerName())};
    for (const TransferEntry& e : transfer_list(host)) out.values.emplace_back(e.name, host.value(e.name));
    return out;
}

UploadReport DeviceSession::upload(const Progress& progress) { return Transfer::upload(*this, progress); }
DownloadReport DeviceSession::download(const DataSet& data, const Progress& progress) {
    return Transfer::download(*this, data, progress);
}
DataSet DeviceSession::snapshot() { return Transfer::snapshot(*this); }

}  // namespace ddc::runtime
