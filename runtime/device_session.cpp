#include "runtime/device_session.h"

#include <cmath>
#include <sstream>

#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/method_context.h"
#include "runtime/route_index.h"
#include "runtime/transfer.h"
#include "runtime/transfer_planner.h"
#include "runtime/wire_values.h"

namespace ddc::runtime {

namespace {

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
        } catch (const EngineError&) {
            // Sent all the same: it counts as a transaction whatever it carries.
        }
        out_.push_back(std::move(seen));
        return {.status = 0, .aborted = false};
    }

private:
    HartSender& sender_;
    std::vector<ObservedCommand>& out_;
};

}  // namespace

DeviceSession::DeviceSession(ReferenceHost& host, std::unique_ptr<hart::Transport> link)
    : host_(host), link_(std::move(link)) {
    if (!link_) throw EngineError("no link to a device");
    sender_ = std::make_unique<HartSender>(host_, *link_);
    method_sender_ = std::make_shared<HartCommandSender>(*sender_);
    runtime_ = std::make_unique<MethodRuntime>(host_, method_sender_);
    runtime_->set_tracing(false);  // kept only when asked: methods().set_tracing(true)
}

DeviceSession::~DeviceSession() = default;

const DeviceProfile& DeviceSession::profile() const { return host_.profile(); }

void DeviceSession::connect(int poll_address) {
    if (poll_address < 0 || poll_address > 15) throw EngineError("polling address must be 0 to 15");
    connected_ = false;
    sender_->set_address(hart::Address::short_form(static_cast<std::uint8_t>(poll_address)));
    sender_->take_outcomes();
    sender_->clear_stored();
    // The reply's address is checked by the sender: only the device polled is taken.
    const Exchange ex = sender_->send(0, sender_->method_transaction(0));
    if (!ex.ok())
        throw EngineError("no device answers at polling address " + std::to_string(poll_address) + ": " + ex.reason());
    connect_values_.clear();
    for (const std::string& name : sender_->stored()) connect_values_.emplace_back(name, host_.value(name));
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
    if (!ex.ok()) throw EngineError("the device's identity could not be read again: " + ex.reason());
    const auto now = polled_identity();
    if (now == identity_) return;
    auto text = [](const std::array<std::uint32_t, 3>& id) {
        return "manufacturer " + std::to_string(id[0]) + ", device type " + std::to_string(id[1]) + ", device id " +
               std::to_string(id[2]);
    };
    // Nothing taken from this device may reach the one connected, nor the other way round.
    connected_ = false;
    throw EngineError("another device answers at polling address " + std::to_string(poll_address_) + " (" + text(now) +
                      ") than the one connected (" + text(identity_) + "); connect again");
}

bool DeviceSession::connected() const { return connected_; }

void DeviceSession::require_connected() const {
    if (!connected_) throw EngineError("not connected to a device");
}

RouteIndex& DeviceSession::routes() {
    if (!routes_) routes_ = std::make_unique<RouteIndex>(host_);
    return *routes_;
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
        if (!ex.ok()) throw EngineError(purpose + ": method " + method + " failed, " + ex.reason());
}

void DeviceSession::run_actions(const std::string& variable, ActionList which) {
    Ref<ItemRefList> list = host_.variable(variable)->Actions(which);
    for (std::int32_t i = 0; list && i < list->Count(); ++i)
        run_method(u8(list->Item(i)->Name()), std::string(action_purpose(which)) + " action of " + variable);
}

Exchange DeviceSession::exchange(const Route& route) {
    require_connected();
    if (!route.index_variable.empty()) host_.set_value(route.index_variable, Variant::i4(route.index));
    const Exchange ex = sender_->send(route.command, route.transaction);
    sender_->take_outcomes();
    return ex;
}

void DeviceSession::exchange_or_throw(const std::string& name, const Route& route, bool write) {
    const Exchange ex = exchange(route);
    if (!ex.ok()) throw EngineError((write ? "writing " : "reading ") + name + " failed: " + ex.reason());
}

Variant DeviceSession::read(std::string_view name_view) {
    const std::string name(name_view);
    if (!host_.is_registered(name, ItemKind::Variable)) throw EngineError("no variable named " + name);
    const Route route = read_route(name);
    if (!route.valid()) return host_.value(name);  // a host-side variable: no command carries it
    require_connected();
    if (!host_.variable_validity(name)) throw EngineError("cannot read " + name + ": not valid now (validity)");
    run_actions(name, ActionList::PreRead);
    exchange_or_throw(name, route, false);
    run_actions(name, ActionList::PostRead);
    return host_.value(name);
}

std::string DeviceSession::check_edit(std::string_view name_view, const Variant& value) {
    const std::string name(name_view);
    if (!host_.is_registered(name, ItemKind::Variable)) return "no variable named " + name;
    Ref<Variable> var = host_.recompute_variable(name);  // rules follow the values held now
    if (var->Valid() == kFalse) return "cannot write " + name + ": not valid now (validity)";
    if (var->GetHandling(0) == kFalse) return "cannot write " + name + ": its handling does not permit writing now (handling)";
    const hart::ValueType& wt = sender_->value_type(name);
    Variant v;
    try {
        v = coerce_value(wt, value, name, host_.is_secret(name));
    } catch (const EngineError& e) {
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

void DeviceSession::write(std::string_view name_view, const Variant& value) {
    const std::string name(name_view);
    if (std::string why = check_edit(name, value); !why.empty()) throw EngineError(why);
    const Variant before = host_.value(name);
    host_.set_value(name, coerce_value(sender_->value_type(name), value, name, host_.is_secret(name)));
    try {
        run_actions(name, ActionList::PostEdit);
        const Route route = write_route(name);
        if (!route.valid()) return;  // a host-side variable: the edit is all there is
        require_connected();
        run_actions(name, ActionList::PreWrite);
        exchange_or_throw(name, route, true);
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
