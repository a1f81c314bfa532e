#include "runtime/device_session.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "host/language.h"
#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/module_cache.h"
#include "runtime/route_index.h"
#include "runtime/transfer.h"
#include "runtime/transfer_planner.h"
#include "runtime/transfer_steps.h"
#include "runtime/wire_values.h"

namespace ddc::runtime {

namespace {

constexpr int kWritePollingAddress = 6;

std::string number_text(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// A value in an error message; access codes are never shown.
std::string shown(const ReferenceHost& host, const std::string& name, double v) {
    return host.is_secret(name) ? std::string(kMaskedText) : number_text(v);
}

const char* action_purpose(ActionList which) {
    switch (which) {
        case ActionList::PostEdit: return "post-edit";
        case ActionList::PreRead: return "pre-read";
        case ActionList::PostRead: return "post-read";
        case ActionList::PreWrite: return "pre-write";
        case ActionList::PostWrite: return "post-write";
    }
    return "action";
}

// Records what a method would send instead of sending it; every command "succeeds".
class RecordingSender final : public CommandSender {
public:
    RecordingSender(HartSender& sender, std::vector<ObservedCommand>& out) : sender_(sender), out_(out) {}
    CommandOutcome send(std::int16_t command, const std::vector<HandlingSetting>&) override {
        ObservedCommand seen;
        seen.command = command;
        seen.transaction = sender_.method_transaction(command);
        try {
            HartSender::TransactionView view = sender_.describe(command, seen.transaction);
            seen.written = std::move(view.written);
            seen.reply = std::move(view.reply);
            seen.request_frame_bytes = view.request_frame_bytes;
            seen.reply_frame_bytes = view.reply_frame_bytes;
        } catch (const SessionError&) {
            // Sent all the same: it counts as a transaction whatever it carries.
        }
        out_.push_back(std::move(seen));
        return {.status = 0, .aborted = false};
    }

private:
    HartSender& sender_;
    std::vector<ObservedCommand>& out_;
};

// Puts into the host, as the session saw the device hold them or as one exchange reads them now,
// the device-held values the variable's rules read (its validity alone for a read): a rule is never
// judged on a copy left from an earlier command. The user's access code stands for the code the
// device holds (the profile's code pair), so the access level follows the device across sessions.
void take_inputs_from_device(DeviceSession& s, const std::string& name, bool validity_only) {
    if (!s.connected()) return;  // offline, the host's values are all there is
    ReferenceHost& host = s.host();
    const std::vector<std::string> inputs = host.values().names_read_by([&] {
        if (validity_only) host.variable_validity(name);
        else host.recompute_variable(name);
    });
    // The held value of `source`: seen before, else read by one plain exchange (no rules of its own
    // to judge, so no recursion). One read under a selection of its own, or one that does not
    // answer, is not made: the rule is then judged on what the host holds.
    auto held = [&](const std::string& source) -> const Variant* {
        if (const Variant* v = s.sender().device_value(source)) return v;
        const Route route = s.read_route(source);
        if (!route.valid()) return nullptr;
        Ref<ItemRefList> actions = host.variable(source)->Actions(ActionList::PreRead);
        if (actions && actions->Count() > 0) return nullptr;
        try {
            s.exchange(route);
        } catch (const SessionError&) {
        }
        return s.sender().device_value(source);
    };
    const auto& code = s.profile().download_code;
    // Whether the user's code the host holds is the one that gives the device the code it holds:
    // several user codes may give the device one code (the level they open is the host's to know),
    // so the user's code stands while it agrees with the device.
    auto code_agrees = [&](const Variant& device_code) {
        ValueStore::Journal journal;
        ValueStore::Journal* outer_writes = host.values().record_writes(&journal);
        bool agrees = false;
        try {
            for (const ObservedCommand& c : s.observe_actions(code->user_code, ActionList::PostEdit))
                for (const auto& [sent, v] : c.written)
                    if (sent == code->device_code && v.as_double() == device_code.as_double()) agrees = true;
        } catch (const SessionError&) {
            agrees = false;
        }
        host.values().undo(journal);
        host.values().record_writes(outer_writes);
        return agrees;
    };
    for (const std::string& input : inputs) {
        if (input == name || !host.is_registered(input, ItemKind::Variable)) continue;
        const bool is_code = code && input == code->user_code;
        const std::string source = is_code ? code->device_code : input;
        if (source == input && !s.read_route(input).valid()) continue;  // the host's own value
        const Variant* v = held(source);
        if (v == nullptr || host.value(input) == *v) continue;
        if (is_code && code_agrees(*v)) continue;
        host.set_value(input, *v);
    }
}

}  // namespace

DeviceSession::DeviceSession(ReferenceHost& host, std::unique_ptr<hart::Transport> link)
    : host_(host), link_(std::move(link)) {
    if (!link_) throw SessionError("no link to a device");
    sender_ = std::make_unique<HartSender>(host_, *link_);
    method_sender_ = std::make_shared<HartCommandSender>(*sender_);
    runtime_ = std::make_unique<MethodRuntime>(host_, method_sender_);
    runtime_->set_tracing(false);  // kept only when asked: methods().set_tracing(true)
    module_cache_ = ModuleCache::open(host_);
    sender_->use_module_cache(module_cache_);
}

DeviceSession::~DeviceSession() = default;

const DeviceProfile& DeviceSession::profile() const { return host_.profile(); }

void DeviceSession::connect(int poll_address) {
    if (poll_address < 0 || poll_address > 15) throw SessionError("polling address must be 0 to 15");
    connected_ = false;
    sender_->set_address(hart::Address::short_form(static_cast<std::uint8_t>(poll_address)));
    sender_->take_outcomes();
    sender_->clear_stored();
    // The reply's address is checked by the sender: only the device polled is taken.
    const Exchange ex = sender_->send(0, sender_->method_transaction(0));
    if (!ex.ok())
        throw SessionError("no device answers at polling address " + std::to_string(poll_address) + ": " + ex.reason());
    connect_values_.clear();
    for (const std::string& name : sender_->stored_names()) connect_values_.emplace_back(name, host_.value(name));
    poll_address_ = poll_address;
    identity_ = polled_identity();
    sender_->set_address(hart::Address::long_form(static_cast<std::uint8_t>(identity_[0]),
                                                  static_cast<std::uint8_t>(identity_[1]), identity_[2]));
    sender_->set_request_preambles(static_cast<std::uint32_t>(host_.value("request_preambles").as_double()));
    connected_ = true;
    run_method("set__DDC__DTM_is_online", "going online");
}

std::array<std::uint32_t, 3> DeviceSession::polled_identity() const {
    auto num = [&](const char* name) { return static_cast<std::uint32_t>(host_.value(name).as_double()); };
    return {num("manufacturer_id"), num("device_type"), num("device_id")};
}

void DeviceSession::check_same_device() {
    require_connected();
    const hart::Address unique = sender_->address();
    sender_->set_address(hart::Address::short_form(static_cast<std::uint8_t>(poll_address_)));
    const Exchange ex = sender_->send(0, sender_->method_transaction(0));
    sender_->take_outcomes();
    sender_->set_address(unique);
    if (!ex.ok()) throw SessionError("the device's identity could not be read again: " + ex.reason());
    const auto now = polled_identity();
    if (now == identity_) return;
    auto text = [](const std::array<std::uint32_t, 3>& id) {
        return "manufacturer " + std::to_string(id[0]) + ", device type " + std::to_string(id[1]) + ", device id " +
               std::to_string(id[2]);
    };
    // Nothing taken from this device may reach the one connected, nor the other way round.
    connected_ = false;
    throw SessionError("another device answers at polling address " + std::to_string(poll_address_) + " (" + text(now) +
                      ") than the one connected (" + text(identity_) + "); connect again");
}

bool DeviceSession::connected() const { return connected_; }

void DeviceSession::require_connected() const {
    if (!connected_) throw SessionError("not connected to a device");
}

RouteIndex& DeviceSession::routes() {
    if (routes_) return *routes_;
    if (module_cache_)
        if (std::optional<std::string_view> section = module_cache_->section("routes"))
            routes_ = RouteIndex::load(*section, host_);
    if (!routes_) routes_ = std::make_unique<RouteIndex>(host_);
    return *routes_;
}

void DeviceSession::save_module_cache(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> sections;
    sections.emplace_back("routes", routes().save());
    sender_->save_to_cache(sections);
    if (plans_) sections.emplace_back("upload plans", plans_->save());
    ModuleCache::write(host_, path, sections);
}

Route DeviceSession::read_route(std::string_view name) { return routes().read(name); }
Route DeviceSession::write_route(std::string_view name) { return routes().write(name); }

std::vector<Exchange> DeviceSession::run_hook(const std::string& method) {
    // The host's hooks are optional: a module without one has nothing to do at that point.
    if (!host_.is_registered(method, ItemKind::Method)) return {};
    sender_->take_outcomes();
    Bool16 in_abort = kFalse;
    runtime_->run(method, in_abort);
    return sender_->take_outcomes();
}

std::vector<ObservedCommand> DeviceSession::observe(const std::string& method) {
    std::vector<ObservedCommand> seen;
    if (!host_.is_registered(method, ItemKind::Method)) return seen;
    runtime_->set_sender(std::make_shared<RecordingSender>(*sender_, seen));
    try {
        Bool16 in_abort = kFalse;
        runtime_->run(method, in_abort);
    } catch (...) {
        runtime_->set_sender(method_sender_);
        throw;
    }
    runtime_->set_sender(method_sender_);
    return seen;
}

std::vector<ObservedCommand> DeviceSession::observe_actions(const std::string& variable, ActionList which) {
    std::vector<ObservedCommand> seen;
    Ref<ItemRefList> list = host_.variable(variable)->Actions(which);
    for (std::int32_t i = 0; list && i < list->Count(); ++i)
        for (ObservedCommand& c : observe(u8(list->Item(i)->Name()))) seen.push_back(std::move(c));
    return seen;
}

void DeviceSession::run_method(const std::string& method, const std::string& purpose) {
    for (const Exchange& ex : run_hook(method))
        if (!ex.ok()) throw SessionError(purpose + ": method " + method + " failed, " + ex.reason());
}

void DeviceSession::run_actions(const std::string& variable, ActionList which) {
    run_methods(action_methods(host_, variable, which), variable, which);
}

void DeviceSession::run_methods(const std::vector<std::string>& methods, const std::string& variable,
                                ActionList which) {
    for (const std::string& m : methods) run_method(m, std::string(action_purpose(which)) + " action of " + variable);
}

Exchange DeviceSession::exchange(const Route& route) {
    require_connected();
    if (!route.index_variable.empty()) host_.set_value(route.index_variable, Variant::i4(route.index));
    const Exchange ex = sender_->send(route.command, route.transaction);
    sender_->clear_outcomes();
    return ex;
}

void DeviceSession::exchange_or_throw(const std::string& name, const Route& route, bool write) {
    const Exchange ex = exchange(route);
    if (!ex.ok()) throw SessionError((write ? "writing " : "reading ") + name + " failed: " + ex.reason());
}

Variant DeviceSession::read(std::string_view name_view) {
    const std::string name(name_view);
    if (!host_.is_registered(name, ItemKind::Variable)) throw SessionError("no variable named " + name);
    const Route route = read_route(name);
    if (!route.valid()) return host_.value(name);  // a host-side variable: no command carries it
    require_connected();
    // A refusal is never judged on a copy: the validity's inputs are taken as the device holds
    // them, and judged again. A rule that lets the read go needs nothing more: the device answers.
    if (!host_.variable_validity(name)) {
        take_inputs_from_device(*this, name, true);
        if (!host_.variable_validity(name)) throw SessionError("cannot read " + name + ": not valid now (validity)");
    }
    run_actions(name, ActionList::PreRead);
    exchange_or_throw(name, route, false);
    run_actions(name, ActionList::PostRead);
    return host_.value(name);
}

std::string DeviceSession::check_edit(std::string_view name_view, const Variant& value) {
    const std::string name(name_view);
    if (!host_.is_registered(name, ItemKind::Variable)) return "no variable named " + name;
    // The rules' verdict alone (validity, handling); empty when they allow the edit.
    auto rules = [&]() -> std::string {
        Ref<Variable> var = host_.recompute_variable(name);  // rules follow the values held now
        if (var->Valid() == kFalse) return "cannot write " + name + ": not valid now (validity)";
        if (var->GetHandling(0) == kFalse)
            return "cannot write " + name + ": its handling does not permit writing now (handling)";
        return {};
    };
    // A rule never refuses on a copy left from an earlier command: its inputs are taken as the
    // device holds them, and it is judged again. An edit the rules allow goes to the device, which
    // has the last word.
    std::string why = rules();
    if (!why.empty() && connected_) {
        take_rule_inputs_from_device(name);
        why = rules();
    }
    return why.empty() ? check_value(name, value) : why;
}

std::string DeviceSession::check_value(std::string_view name_view, const Variant& value) {
    const std::string name(name_view);
    if (!host_.is_registered(name, ItemKind::Variable)) return "no variable named " + name;
    Ref<Variable> var = host_.recompute_variable(name);  // the range follows the values held now
    const hart::ValueType& wt = sender_->value_type(name);
    Variant v;
    try {
        v = coerce_value(wt, value, name, host_.is_secret(name));
    } catch (const SessionError& e) {
        return e.what();
    }
    Ref<VarType> type = var->Type();
    if (!v.is_numeric()) return {};
    const double d = v.as_double();
    if (wt.kind == hart::ValueKind::Enumerated && !type->GetEnumValue(static_cast<std::int32_t>(d)))
        return "cannot write " + name + ": " + shown(host_, name, d) + " is not one of its values (enumeration)";
    if (wt.kind == hart::ValueKind::BitEnumerated) {
        const auto bits = static_cast<std::uint32_t>(d);
        for (std::uint32_t b = 1; b != 0 && b <= bits; b <<= 1)
            if ((bits & b) && !type->GetBitEnumValue(static_cast<std::int32_t>(b)))
                return "cannot write " + name + ": bit " + number_text(b) + " is not one of its bits (enumeration)";
    }
    // Floats are compared at the precision they are stored with, so 99.999 is within 0 to 99.999.
    auto as_stored = [&](double x) { return wt.kind == hart::ValueKind::Float ? static_cast<double>(static_cast<float>(x)) : x; };
    const Variant lo = type->MinValue(0), hi = type->MaxValue(0);
    if (!lo.empty() && as_stored(d) < as_stored(lo.as_double()))
        return "cannot write " + name + ": " + shown(host_, name, d) + " is below its minimum " + number_text(lo.as_double()) + " (range)";
    if (!hi.empty() && as_stored(d) > as_stored(hi.as_double()))
        return "cannot write " + name + ": " + shown(host_, name, d) + " is above its maximum " + number_text(hi.as_double()) + " (range)";
    return {};
}

const Variant* DeviceSession::device_selection(const DeviceProfile::Selection& sel) {
    if (const Variant* held = sender_->device_value(sel.device_selector)) return held;
    if (!connected_) return nullptr;
    try {
        read(sel.device_selector);
    } catch (const SessionError&) {
        return nullptr;
    }
    return sender_->device_value(sel.device_selector);
}

std::string DeviceSession::element_text(const std::string& selector, const Variant& code) {
    const auto n = static_cast<std::int32_t>(code.as_double());
    if (Ref<EnumValue> e = host_.variable(selector)->Type()->GetEnumValue(n)) return host::default_language(u8(e->Description()));
    return "selection " + std::to_string(n);
}

std::string DeviceSession::selected_for(std::string_view name) {
    const DeviceProfile::Selection* sel = profile().selection_of(name);
    if (!sel) return {};
    const Variant* held = device_selection(*sel);
    return held ? element_text(sel->device_selector, *held) : "the element the device has selected (unknown)";
}

std::string DeviceSession::selection_conflict(const std::string& name) {
    const DeviceProfile::Selection::Dependent* dep = nullptr;
    const DeviceProfile::Selection* sel = profile().selection_of(name, &dep);
    if (!sel || !connected_) return {};
    const Variant* held = device_selection(*sel);
    if (!held)
        return "cannot write " + name + ": it goes to the element the device has selected, and " + sel->device_selector +
               " could not be read";
    const Variant chosen = host_.value(sel->host_selector);
    if (chosen.as_double() == held->as_double()) return {};
    const std::string wanted = element_text(sel->host_selector, chosen);
    std::string way_out;
    if (!dep->per_element.empty()) {
        const std::string per = dep->per_element + std::to_string(static_cast<long>(chosen.as_double()) + 1);
        if (host_.is_registered(per, ItemKind::Variable)) way_out = "write " + per + " for " + wanted + ", or ";
    }
    return "cannot write " + name + ": it goes to the element the device has selected, " +
           element_text(sel->device_selector, *held) + ", not to " + wanted + " (" + sel->host_selector + "); " +
           way_out + "select " + wanted + " in the device first (" + sel->device_selector + ")";
}

void DeviceSession::take_rule_inputs_from_device(const std::string& name) { take_inputs_from_device(*this, name, false); }

std::vector<std::pair<std::string, Variant>> DeviceSession::carried_values(const std::string& name, const Route& route) {
    // The request's layout does not depend on the selection; its index item is set as the exchange sets it.
    std::vector<std::string> carried;
    const Variant index = route.index_variable.empty() ? Variant() : host_.value(route.index_variable);
    if (!route.index_variable.empty()) host_.set_value(route.index_variable, Variant::i4(route.index));
    try {
        for (auto& [v, held] : sender_->describe(route.command, route.transaction).written)
            if (v != name && std::find(carried.begin(), carried.end(), v) == carried.end()) carried.push_back(v);
    } catch (...) {
        if (!route.index_variable.empty()) host_.set_value(route.index_variable, index);
        throw;
    }
    if (!route.index_variable.empty()) host_.set_value(route.index_variable, index);

    std::map<std::string, Variant> known;
    std::vector<std::string> unknown;
    for (const std::string& v : carried) {
        if (const Variant* d = sender_->device_value(v)) known[v] = *d;
        else if (!read_route(v).valid()) known[v] = host_.value(v);  // the host's own choice: no command reads it
        else unknown.push_back(v);
    }
    // One read of each read request that brings a value not seen yet.
    for (const std::string& v : unknown) {
        if (known.count(v)) continue;
        const Route r = read_route(v);
        try {
            read(v);
        } catch (const SessionError&) {
            continue;  // named below
        }
        for (const std::string& w : unknown) {
            const Route rw = read_route(w);
            if (rw.command == r.command && rw.transaction == r.transaction && rw.index_variable == r.index_variable &&
                rw.index == r.index)
                known[w] = host_.value(w);
        }
    }
    std::vector<std::string> lacking;
    for (const std::string& v : unknown)
        if (!known.count(v)) lacking.push_back(v);
    if (!lacking.empty()) {
        std::string list;
        for (std::size_t i = 0; i < lacking.size(); ++i)
            list += (i == 0 ? "" : i + 1 == lacking.size() ? " and " : ", ") + lacking[i];
        throw SessionError("cannot write " + name + ": its command also carries " + list + ", whose value" +
                          (lacking.size() == 1 ? " is" : "s are") +
                          " not known (not written here and could not be read from the device); nothing was sent");
    }
    std::vector<std::pair<std::string, Variant>> out;
    for (const std::string& v : carried) out.emplace_back(v, known[v]);
    return out;
}

void DeviceSession::write(std::string_view name_view, const Variant& value) {
    const std::string name(name_view);
    if (std::string why = check_edit(name, value); !why.empty()) throw SessionError(why);
    if (std::string why = selection_conflict(name); !why.empty()) throw SessionError(why);
    const Route route = write_route(name);
    // The other values the command carries go as the device holds them, never as a value the host
    // happens to hold: a write of one value must not blank its neighbours.
    std::vector<std::pair<std::string, Variant>> others;
    if (route.valid()) {
        require_connected();
        others = carried_values(name, route);
    }
    const Variant before = host_.value(name);
    for (const auto& [v, held] : others) host_.set_value(v, held);
    host_.set_value(name, coerce_value(sender_->value_type(name), value, name, host_.is_secret(name)));
    try {
        run_actions(name, ActionList::PostEdit);
        if (!route.valid()) return;  // a host-side variable: the edit is all there is
        run_actions(name, ActionList::PreWrite);
        exchange_or_throw(name, route, true);
        // Command 6 moves the device to another polling address: the session follows it.
        if (route.command == kWritePollingAddress) poll_address_ = static_cast<int>(host_.value(name).as_double());
        run_actions(name, ActionList::PostWrite);
    } catch (...) {
        host_.set_value(name, before);  // the host keeps what the device holds
        throw;
    }
}

WireStats DeviceSession::stats() const { return sender_->stats(); }
void DeviceSession::reset_stats() { sender_->reset_stats(); }
void DeviceSession::set_trace(std::function<void(std::string_view)> sink) { sender_->set_trace(std::move(sink)); }

}  // namespace ddc::runtime
