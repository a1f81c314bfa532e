/*
 * Gives a module's method bodies their method contexts, backed by the ReferenceHost. Each
 * MethodContextImpl forwards value reads and assignments to the host with its call log paused, and
 * passes the handling settings it has collected to the runtime's CommandSender. It records every
 * call as a flat event tagged with an owner number. MethodRuntime installs itself as the host's
 * method-context factory for its lifetime, and its run wraps the host's Kernel in TracingKernel
 * before asking the module to execute a body. A context opened while another is live is taken as
 * an abort method; build later nests its events under the ExecuteMethodBody event that opened it.
 * handling_aborts decides from those settings whether one command exchange aborts.
 */
#include "runtime/method_context.h"

#include <algorithm>
#include <cmath>

#include "host/text.h"

namespace ddc::runtime {

namespace {

// IntegerValue of a value that does not fit: saturate rather than wrap.
std::int16_t to_int16(double v) {
    // NaN is mapped to 0 first because clamp would pass NaN through to the cast. Then, for
    // example, 40000.7 truncates to 40000 and clamps to 32767, and -1.9 becomes -1.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Only the operation and its arguments are filled in; result, status and abort flags keep their
// defaults until a caller sets them.
TraceCall call(std::string op, std::vector<TraceValue> args = {}) {
    TraceCall c;
    c.op = std::move(op);
    c.args = std::move(args);
    return c;
}

TraceValue text(const Str& s) { return TraceValue(u8(s)); }
TraceValue number(std::int64_t v) { return TraceValue(v); }

}  // namespace

// ------------------------------------------------------------------ the context

class MethodContextImpl final : public MethodContext {
public:
    // open_context pushes this context onto the runtime's live list while it is being constructed,
    // so make_context can read live_.back() right after the new.
    MethodContextImpl(MethodRuntime* rt, const std::string& method) : rt_(rt), id_(rt->open_context(method)) {}
    // Once closed, the context's id is no longer live and trace_owner for it falls back to 0.
    ~MethodContextImpl() override { rt_->close_context(id_); }

    // The call is built even when tracing is off; MethodRuntime::record drops it then.
    Bool16 Aborted() override {
        log().call("MethodContext.Aborted");
        TraceCall c = call("Aborted");
        c.result = TraceValue(aborted_);
        record(std::move(c));
        return to_bool16(aborted_);
    }

    Ref<ItemRefList> AbortMethods() override {
        log().call("MethodContext.AbortMethods");
        Ref<ItemRefList> list;
        {
            // The factory calls that build the list are host work, so only the AbortMethods call
            // itself reaches the call log.
            CallLog::Pause quiet(log());
            HostFactory* f = rt_->host_.factory();
            list = f->NewItemRefList();
            for (const std::string& name : rt_->abort_methods_) {
                Ref<ItemRef> ref = f->NewItemRef();
                // Every stored name is wrapped as a reference of the Method kind.
                ref->Init(u16(name), static_cast<std::int32_t>(ItemKind::Method));
                list->Add(ref.get());
            }
        }
        TraceCall c = call("AbortMethods");
        c.result = TraceValue(rt_->abort_methods_);
        record(std::move(c));
        return list;
    }

    void SetHandlingMask1(std::int32_t mask, std::int32_t action) override { masked("SetHandlingMask1", mask, action); }
    void SetHandlingMask2(std::int32_t mask, std::int32_t action) override { masked("SetHandlingMask2", mask, action); }
    void SetHandlingMask3(std::int32_t mask, std::int32_t action) override { masked("SetHandlingMask3", mask, action); }
    void SetHandling1(std::int32_t action) override { plain("SetHandling1", action); }
    void SetHandling2(std::int32_t action) override { plain("SetHandling2", action); }
    void SetHandling3(std::int32_t action) override { plain("SetHandling3", action); }

    Bool16 AssignInteger(const Str& name, std::int16_t value) override {
        assign("AssignInteger", name, Variant::i2(value), value);
        return kTrue;
    }

    Bool16 AssignLong(const Str& name, std::int32_t value) override {
        assign("AssignLong", name, Variant::i4(value), value);
        return kTrue;
    }

    std::int16_t IntegerValue(const Str& name) override {
        const std::string n = u8(name);
        log().call("MethodContext.IntegerValue", name);
        std::int16_t v;
        {
            CallLog::Pause quiet(log());
            // Reads with the log paused, so nested look-ups do not appear as module calls.
            // Out-of-range values saturate through to_int16.
            v = to_int16(rt_->host_.value(n).as_double());
        }
        TraceCall c = call("IntegerValue", {text(name)});
        // A secret variable's number shows as masked text in the trace unless reveal_codes_ is
        // set; the call log above records only the name.
        c.result = rt_->host_.is_secret(n) && !rt_->reveal_codes_ ? TraceValue(std::string(kMaskedText)) : number(v);
        record(std::move(c));
        return v;
    }

    std::int32_t CommitValues() override {
        log().call("MethodContext.CommitValues");
        if (rt_->tracing_) record(call("CommitValues"));
        return 0;
    }

    std::int32_t SendCommand(std::int16_t number) override {
        log().call("MethodContext.SendCommand", number);
        // The sender receives every handling setting this context has collected so far, so a
        // SetHandling call made after SendCommand does not affect that command.
        const CommandOutcome out = rt_->sender_->send(number, handling_);
        aborted_ = aborted_ || out.aborted;  // once aborted, the invocation stays aborted
        TraceCall c = call("SendCommand", {TraceValue(std::int64_t{number})});
        c.aborted = out.aborted;
        c.status = out.status;
        record(std::move(c));
        return out.status;
    }

    Bool16 AssignVariable(const Str& destination, const Str& source) override {
        log().call("MethodContext.AssignVariable", destination, source);
        const std::string to = u8(destination), from = u8(source);
        {
            CallLog::Pause quiet(log());
            // The source value is read and written into the destination with the log paused; only
            // the AssignVariable call is logged.
            rt_->host_.set_value(to, rt_->host_.value(from));
        }
        // The name is remembered once, in first-assignment order, for assigned_values.
        rt_->assigned(to);
        if (rt_->tracing_) record(call("AssignVariable", {text(destination), text(source)}));
        return kTrue;
    }

    Ref<UnitTable> AsUnitTable() override;

    // Not an override here: reached through UnitTableView. Entries go into the runtime's
    // unit_table_, which every context shares.
    void AddEntry(std::int32_t& index, double& factor, double& offset, Str& label, Str& text_arg) {
        log().call("UnitTable.AddEntry", index, factor, offset, label, text_arg);
        rt_->unit_table_.push_back({index, factor, offset, u8(label), u8(text_arg)});
        if (rt_->tracing_) record(call("AddEntry", {number(index), TraceValue(factor), TraceValue(offset), text(label), text(text_arg)}));
    }

private:
    CallLog& log() { return rt_->host_.log(); }
    // Events file under this context's owner: 0 for a top-level context, its own id for an abort
    // method.
    void record(TraceCall c) { rt_->record(rt_->trace_owner(id_), std::move(c)); }

    void masked(const char* op, std::int32_t mask, std::int32_t action) {
        log().call(std::string("MethodContext.") + op, mask, action);
        // Settings accumulate in call order; handling_aborts lets a later setting of the same
        // class and bit overwrite an earlier one.
        handling_.push_back({.op = op, .mask = mask, .action = action});
        if (rt_->tracing_) record(call(op, {number(mask), number(action)}));
    }
    void plain(const char* op, std::int32_t action) {
        log().call(std::string("MethodContext.") + op, action);
        handling_.push_back({.op = op, .mask = std::nullopt, .action = action});
        if (rt_->tracing_) record(call(op, {number(action)}));
    }
    template <class T>
    void assign(const char* op, const Str& name, const Variant& v, T raw) {
        const std::string n = u8(name);
        // The secret check comes before logging, so a secret raw value never enters the call log.
        const bool hide = rt_->host_.is_secret(n);
        if (hide) log().call(std::string("MethodContext.") + op, name, kMaskedText);
        else log().call(std::string("MethodContext.") + op, name, raw);
        {
            CallLog::Pause quiet(log());
            rt_->host_.set_value(n, v);
        }
        rt_->assigned(n);
        // The host's call log keeps codes masked always; the trace shows them only when asked.
        if (rt_->tracing_)
            record(call(op, {text(name), hide && !rt_->reveal_codes_ ? TraceValue(std::string(kMaskedText)) : number(raw)}));
    }

    MethodRuntime* rt_;
    int id_;
    bool aborted_ = false;
    std::vector<HandlingSetting> handling_;
};

// The UnitTable view of a context: shares the context's lifetime.
class UnitTableView final : public UnitTable {
public:
    // Holding a Ref keeps the context alive for as long as the view exists.
    explicit UnitTableView(MethodContextImpl* ctx) : ctx_(ctx) {}
    void AddEntry(std::int32_t& index, double& factor, double& offset, Str& label, Str& text_arg) override {
        ctx_->AddEntry(index, factor, offset, label, text_arg);
    }

private:
    Ref<MethodContextImpl> ctx_;
};

Ref<UnitTable> MethodContextImpl::AsUnitTable() { return Ref<UnitTable>(new UnitTableView(this)); }

// ------------------------------------------------------------------ kernel wrapper

// Forwards every look-up to the host's Kernel and records GetMethod in the trace.
class TracingKernel final : public Kernel {
public:
    TracingKernel(MethodRuntime* rt, Kernel* inner) : rt_(rt), inner_(inner) {}
    Ref<Variable> GetVariable(ItemRef* ref) override { return inner_->GetVariable(ref); }
    Ref<ItemArray> GetArray(ItemRef* ref) override { return inner_->GetArray(ref); }
    Ref<ItemCollection> GetCollection(ItemRef* ref) override { return inner_->GetCollection(ref); }
    Ref<Method> GetMethod(ItemRef* ref) override {
        // Recorded under the innermost live owner; a null reference is still forwarded but not
        // recorded.
        if (ref != nullptr && rt_->tracing_) rt_->record(rt_->innermost(), call("GetMethod", {text(ref->Name())}));
        return inner_->GetMethod(ref);
    }
    Ref<ItemHandle> GetArrayElement(ItemArray* array, const Variant& index) override {
        return inner_->GetArrayElement(array, index);
    }
    Ref<ItemHandle> GetCollectionMember(ItemCollection* collection, const Variant& member) override {
        return inner_->GetCollectionMember(collection, member);
    }

private:
    MethodRuntime* rt_;
    Ref<Kernel> inner_;
};

// ------------------------------------------------------------------ the runtime

MethodRuntime::MethodRuntime(ReferenceHost& host, std::shared_ptr<CommandSender> sender) : host_(host) {
    // A null sender is replaced by a DevicelessSender, so sender_ is never null.
    set_sender(std::move(sender));
    // The destructor clears this factory, because the lambda captures this.
    host_.set_method_context_factory([this](Unknown* obj, const Str& name) { return make_context(obj, name); });
}

MethodRuntime::~MethodRuntime() { host_.set_method_context_factory(nullptr); }

void MethodRuntime::set_sender(std::shared_ptr<CommandSender> sender) {
    sender_ = sender ? std::move(sender) : std::make_shared<DevicelessSender>();
}

Ref<MethodContext> MethodRuntime::make_context(Unknown*, const Str& name) {
    auto* ctx = new MethodContextImpl(this, u8(name));
    Ref<MethodContext> out(ctx);
    // live_.back() is the context that the constructor just opened. An abort context's owner is
    // its own id, so GetMethodContext becomes the first child of its ExecuteMethodBody event.
    if (tracing_) record(trace_owner(live_.back().id), call("GetMethodContext", {text(name)}));
    return out;
}

int MethodRuntime::open_context(const std::string& method) {
    const int id = next_id_++;
    int owner = 0;
    if (!live_.empty()) {
        // A context made while another is running belongs to an abort method that body runs.
        owner = id;
        if (tracing_) {
            TraceCall c = call("ExecuteMethodBody", {TraceValue(method)});
            c.in_abort = true;
            // The opening event belongs to the enclosing context's owner, so abort methods run
            // inside abort methods nest again.
            events_.push_back({.owner = live_.back().owner, .opens = id, .call = std::move(c)});
        }
    }
    live_.push_back({.id = id, .owner = owner});
    return id;
}

void MethodRuntime::close_context(int id) {
    // Removal is by id rather than from the back, so contexts may close in any order.
    std::erase_if(live_, [id](const Live& l) { return l.id == id; });
}

int MethodRuntime::trace_owner(int id) const {
    for (const Live& l : live_)
        if (l.id == id) return l.owner;
    return 0;
}

void MethodRuntime::record(int owner, TraceCall c) {
    if (tracing_) events_.push_back({.owner = owner, .opens = 0, .call = std::move(c)});
}

void MethodRuntime::assigned(const std::string& name) {
    if (std::find(assigned_.begin(), assigned_.end(), name) == assigned_.end()) assigned_.push_back(name);
}

// Recursive tree assembly. For example, an event with owner 0 that opens 2 gets every owner-2
// event, in recording order, as its calls.
std::vector<TraceCall> MethodRuntime::build(int owner) const {
    std::vector<TraceCall> out;
    for (const Event& e : events_) {
        if (e.owner != owner) continue;
        out.push_back(e.call);
        if (e.opens != 0) out.back().calls = build(e.opens);
    }
    return out;
}

std::vector<TraceCall> MethodRuntime::trace() const { return build(0); }

std::vector<AssignedValue> MethodRuntime::assigned_values() {
    // The value reads made for this report stay out of the call log.
    CallLog::Pause quiet(host_.log());
    std::vector<AssignedValue> out;
    for (const std::string& name : assigned_) {
        // Secret variables are always reported masked with an empty Variant, whatever
        // reveal_codes_ says.
        if (host_.is_secret(name)) out.push_back({.name = name, .value = Variant(), .masked = true});
        else out.push_back({.name = name, .value = host_.value(name), .masked = false});
    }
    return out;
}

void MethodRuntime::clear_trace() {
    // Only events and assigned names are cleared; unit_table_ and the live contexts stay.
    events_.clear();
    assigned_.clear();
}

void MethodRuntime::run(std::string_view method, Bool16& in_abort) {
    // The name is checked first so that an unknown method throws before anything is computed or
    // executed.
    if (!host_.is_registered(method, ItemKind::Method))
        throw HostError(kErrInvalidArg, "MethodRuntime", "no method named " + std::string(method));
    Ref<Unknown> obj;
    {
        CallLog::Pause quiet(host_.log());
        // Fetching the method computes it on first use; that work is kept out of the call log.
        obj = Ref<Unknown>(host_.method(method).get());
    }
    // Each run gets its own TracingKernel, so GetMethod look-ups made by the body are traced.
    Ref<Kernel> kernel(new TracingKernel(this, host_.kernel()));
    host_.model().ExecuteMethodBody(kernel.get(), host_.component_model(), u16(method), obj, in_abort);
}

bool handling_aborts(const std::vector<HandlingSetting>& settings, const Exchange& outcome) {
    struct ClassRule {
        int whole = -1;  // class action, -1 unset
        int bit[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    } rules[4];
    for (const HandlingSetting& s : settings) {
        // The class comes from the op's last character, so "SetHandlingMask2" is class 2. Any
        // other op is skipped.
        if (s.op.size() < 2) continue;
        const int cls = s.op.back() - '0';
        if (cls < 1 || cls > 3) continue;
        if (s.mask) {
            // Only bits 0 to 7 of a mask take the action; mask 0x05 with action 1 sets bits 0 and
            // 2 of that class to 1.
            for (int b = 0; b < 8; ++b)
                if (*s.mask & (1 << b)) rules[cls].bit[b] = s.action;
        } else {
            rules[cls].whole = s.action;
        }
    }
    // Action of the bits of `value` in class `cls`, with `fallback` when nothing was set.
    auto verdict = [&](int cls, unsigned value, bool fallback) {
        // A per-bit rule on any set bit of value wins over the class-wide action, and any non-zero
        // such rule means abort. With no per-bit rule, the class-wide action decides, then the
        // fallback.
        bool any_mask = false, abort = false;
        for (int b = 0; b < 8; ++b) {
            if (!(value & (1u << b)) || rules[cls].bit[b] < 0) continue;
            any_mask = true;
            abort = abort || rules[cls].bit[b] != 0;
        }
        if (any_mask) return abort;
        if (rules[cls].whole >= 0) return rules[cls].whole != 0;
        return fallback;
    };
    // No reply or an error text: only class 3's class-wide action decides, and the default is to
    // abort. Per-bit rules are not consulted here.
    if (!outcome.replied || !outcome.error.empty()) {
        const ClassRule& r = rules[3];
        return r.whole >= 0 ? r.whole != 0 : true;
    }
    // A communication error is judged by the class 3 bits of comm_status and aborts by default.
    if (outcome.comm_error) return verdict(3, outcome.comm_status, true);
    // Class 1 judges the low seven bits; with no rule, a response_type of 3 or more aborts. Code
    // 0x83 gives bits 0 and 1; if only bit 1 is set to 0, class 1 does not abort and device status
    // is checked next.
    if (outcome.response_code != 0 && verdict(1, outcome.response_code & 0x7F, outcome.response_type >= 3)) return true;
    // Device status bits aborts only when a class 2 rule says so.
    if (outcome.device_status != 0 && verdict(2, outcome.device_status, false)) return true;
    return false;
}

}  // namespace ddc::runtime
