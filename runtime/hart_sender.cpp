#include "runtime/hart_sender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "host/text.h"

namespace ddc::runtime {

namespace {

constexpr int kFloat = 0, kInteger = 2, kPacked = 8, kDate = 11;

std::string format_value(const Variant& v, std::string_view name);

// Reply widths, status bytes first, of the universal commands whose device variables the device
// description routes into one 1-byte placeholder (the members of pv, sv, tv and qv): taken from the
// placeholder's type, the floats behind it would shift every later field (command 15 would read
// write_protect from inside a range value). The host knows these layouts; an item whose own type
// has another width is a placeholder and is not stored.
struct UniversalLayout {
    int command;
    std::size_t count;
    std::array<std::size_t, 11> widths;
};
constexpr UniversalLayout kUniversalLayouts[] = {
    {.command = 1, .count = 4, .widths = {1, 1, 1, 4}},
    {.command = 2, .count = 4, .widths = {1, 1, 4, 4}},
    {.command = 3, .count = 11, .widths = {1, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4}},
    {.command = 14, .count = 7, .widths = {1, 1, 3, 1, 4, 4, 4}},
    {.command = 15, .count = 10, .widths = {1, 1, 1, 1, 1, 4, 4, 4, 1, 1}},
};

const std::size_t* universal_widths(int command, std::size_t items) {
    for (const UniversalLayout& l : kUniversalLayouts)
        if (l.command == command && l.count == items) return l.widths.data();
    return nullptr;
}

}  // namespace

std::string default_language(const std::string& text) {
    auto tag_at = [&](std::size_t i) {
        return i + 3 < text.size() && text[i] == '|' && text[i + 3] == '|';
    };
    std::size_t begin = 0;
    if (tag_at(0)) {
        const std::size_t en = text.find("|en|");
        if (en == std::string::npos) begin = 4;
        else begin = en + 4;
    }
    std::size_t end = begin;
    while (end < text.size() && !tag_at(end)) ++end;
    return text.substr(begin, end - begin);
}

namespace {

std::string format_value(const Variant& v, std::string_view name) {
    if (is_masked_variable(name)) return std::string(kMaskedText);
    if (v.is_string()) return '"' + u8(v.as_string()) + '"';
    std::ostringstream os;
    os << v.as_double();
    return os.str();
}

}  // namespace

std::size_t WireType::bytes() const {
    switch (kind) {
        case kFloat: return 4;
        case kPacked: return static_cast<std::size_t>(size) * 3 / 4;
        case kDate: return 3;
        default: return size > 0 ? static_cast<std::size_t>(size) : 1;
    }
}

bool parse_date(std::string_view text, hart::Date& out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    if (y < 1900 || y > 2155 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    out = hart::Date{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m), y};
    return true;
}

void encode_value(hart::Writer& out, const WireType& type, const Variant& value) {
    switch (type.kind) {
        case kFloat: out.f32(static_cast<float>(value.as_double())); return;
        case kPacked: out.packed(u8(value.as_string()), static_cast<std::size_t>(type.size)); return;
        case kDate: {
            hart::Date d;
            if (!parse_date(u8(value.as_string()), d)) d = hart::Date{};
            out.date(d);
            return;
        }
        default: {
            const auto raw = static_cast<std::int64_t>(std::llround(value.as_double()));
            out.uint(static_cast<std::uint32_t>(raw), type.bytes());
            return;
        }
    }
}

Variant decode_value(std::span<const std::uint8_t> bytes, const WireType& type) {
    switch (type.kind) {
        case kFloat: return Variant::r4(hart::decode_float(bytes.first<4>()));
        case kPacked: return Variant::str(u16(hart::trim_right(hart::unpack_ascii(bytes))));
        case kDate: {
            const hart::Date d = hart::decode_date(bytes.first<3>());
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
            return Variant::str(u16(buf));
        }
        case kInteger: return Variant::i4(hart::decode_int(bytes));
        default: return Variant::i4(static_cast<std::int32_t>(hart::decode_uint(bytes)));
    }
}

Variant coerce_value(const WireType& type, const Variant& value, std::string_view name) {
    const std::string who(name);
    if (type.kind == kPacked || type.kind == kDate) {
        if (!value.is_string()) throw EngineError("cannot write " + who + ": it takes a text");
        if (type.kind == kDate) {
            hart::Date d;
            if (!parse_date(u8(value.as_string()), d))
                throw EngineError("cannot write " + who + ": a date is written YYYY-MM-DD (1900 to 2155)");
        }
        return value;
    }
    if (!value.is_numeric()) throw EngineError("cannot write " + who + ": it takes a number");
    if (type.kind == kFloat) return Variant::r4(static_cast<float>(value.as_double()));
    const double d = value.as_double();
    if (d != std::floor(d)) throw EngineError("cannot write " + who + ": it takes a whole number");
    const int bits = static_cast<int>(type.bytes()) * 8;
    const double lo = type.kind == kInteger ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double hi = type.kind == kInteger ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    if (d < lo || d > hi) {
        std::ostringstream os;
        os << "cannot write " << who << ": ";
        if (is_masked_variable(who)) os << kMaskedText;
        else os << d;
        os << " does not fit its " << type.bytes() << "-byte type";
        throw EngineError(os.str());
    }
    return Variant::i4(static_cast<std::int32_t>(d));
}

std::string Exchange::reason() const {
    std::ostringstream os;
    os << "command " << command;
    if (!error.empty()) os << ": " << error;
    else if (comm_error) os << ": communication error reported by the device (status 0x" << std::hex
                            << static_cast<int>(comm_status) << ')';
    else if (response_code != 0) os << ": response code " << static_cast<int>(response_code) << " \"" << response_text << '"';
    else os << ": succeeded";
    return os.str();
}

bool handling_aborts(const std::vector<HandlingSetting>& settings, const Exchange& outcome) {
    struct ClassRule {
        int whole = -1;  // class action, -1 unset
        int bit[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    } rules[4];
    for (const HandlingSetting& s : settings) {
        if (s.op.size() < 2) continue;
        const int cls = s.op.back() - '0';
        if (cls < 1 || cls > 3) continue;
        if (s.mask) {
            for (int b = 0; b < 8; ++b)
                if (*s.mask & (1 << b)) rules[cls].bit[b] = s.action;
        } else {
            rules[cls].whole = s.action;
        }
    }
    // Action of the bits of `value` in class `cls`, with `fallback` when nothing was set.
    auto verdict = [&](int cls, unsigned value, bool fallback) {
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
    if (!outcome.replied || !outcome.error.empty()) {
        const ClassRule& r = rules[3];
        return r.whole >= 0 ? r.whole != 0 : true;
    }
    if (outcome.comm_error) return verdict(3, outcome.comm_status, true);
    if (outcome.response_code != 0 && verdict(1, outcome.response_code & 0x7F, outcome.response_type >= 3)) return true;
    if (outcome.device_status != 0 && verdict(2, outcome.device_status, false)) return true;
    return false;
}

// ------------------------------------------------------------------ sender

HartSender::HartSender(ReferenceHost& host, hart::Transport& link) : host_(host), link_(link) {}

void HartSender::set_request_preambles(std::size_t n) {
    preambles_ = std::clamp(n, hart::kMinPreambles, hart::kMaxPreambles);
}

Ref<Command> HartSender::compute(const std::string& name, std::vector<std::string>* reports) {
    const std::size_t errors_before = host_.errors().size();
    Ref<Command> cmd = host_.command(name);
    if (reports)
        reports->assign(host_.errors().begin() + static_cast<std::ptrdiff_t>(errors_before), host_.errors().end());
    host_.discard_errors_from(errors_before);
    return cmd;
}

const std::string& HartSender::command_name(int number) {
    if (!names_built_) {
        for (const std::string& name : host_.registered(ItemKind::Command)) {
            Ref<Command> c = compute(name, nullptr);
            if (c->HasNumber()) names_.emplace(c->Number(), name);
        }
        names_built_ = true;
    }
    static const std::string kNone;
    auto it = names_.find(number);
    return it == names_.end() ? kNone : it->second;
}

int HartSender::method_transaction(int number) {
    if (auto it = method_tx_.find(number); it != method_tx_.end()) return it->second;
    const std::string& name = command_name(number);
    int tx = 0;
    if (!name.empty()) {
        // The layout of a command does not change, only what its index items select.
        Ref<TransactionList> list = compute(name, nullptr)->Transactions();
        if (list->Count() > 0) tx = list->Item(0)->Number();
        for (std::int32_t i = 0; list->Count() > 1 && i < list->Count(); ++i)
            if (list->Item(i)->Number() == 1) tx = 1;
    }
    method_tx_.emplace(number, tx);
    return tx;
}

const WireType& HartSender::wire_type(const std::string& variable) {
    auto it = types_.find(variable);
    if (it != types_.end()) return it->second;
    Ref<VarType> t = host_.variable(variable)->Type();
    WireType w{.kind = t->Kind(), .size = t->HasSize() ? t->Size() : 0};
    return types_.emplace(variable, w).first->second;
}

void HartSender::collect(DataItemList* list, std::vector<Item>& out) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        Ref<DataItem> d = list->Item(i);
        Item item;
        if (d->Kind() == 0) {
            item.constant = true;
            item.value = static_cast<int>(d->Value().as_double());
        } else if (Ref<ItemRef> r = d->GetRef()) {
            item.variable = u8(r->Name());
            item.mask = d->Mask();
        }
        // A reference that did not resolve keeps its place: it still occupies its byte(s).
        out.push_back(std::move(item));
    }
}

std::vector<std::uint8_t> HartSender::encode_request(const std::vector<Item>& items) {
    hart::Writer w;
    std::vector<std::uint8_t> data;
    int shared_mask = 0;  // bits of the last byte already taken by masked items
    for (const Item& it : items) {
        if (it.constant) {
            data.push_back(static_cast<std::uint8_t>(it.value));
            shared_mask = 0;
            continue;
        }
        if (it.mask != 0) {
            const auto v = static_cast<std::uint8_t>(std::llround(host_.value(it.variable).as_double()));
            if (shared_mask == 0 || (shared_mask & it.mask) != 0) {
                data.push_back(0);
                shared_mask = 0;
            }
            data.back() = hart::insert_field(data.back(), static_cast<std::uint8_t>(it.mask), v);
            shared_mask |= it.mask;
            continue;
        }
        shared_mask = 0;
        hart::Writer one;
        encode_value(one, wire_type(it.variable), host_.value(it.variable));
        data.insert(data.end(), one.data().begin(), one.data().end());
    }
    return data;
}

void HartSender::store_reply(const std::vector<Item>& items, std::span<const std::uint8_t> data,
                             const std::string& index_variable, Exchange& out) {
    std::size_t pos = 0;
    int shared_mask = 0;  // bits of the previous byte taken by masked items
    // An error reply carries only the two status bytes: nothing beyond them is stored.
    const std::size_t limit = out.response_type >= 3 ? std::min<std::size_t>(2, items.size()) : items.size();
    const auto* fixed = universal_widths(out.command, items.size());
    for (std::size_t i = 0; i < limit; ++i) {
        const Item& it = items[i];
        if (!it.constant && it.variable.empty() && !fixed) return;  // unknown width: nothing after it can be placed
        if (it.mask != 0) {
            if (shared_mask == 0 || (shared_mask & it.mask) != 0) {
                if (pos >= data.size()) {
                    out.error = "reply too short for its items (" + std::to_string(data.size()) + " bytes)";
                    return;
                }
                ++pos;
                shared_mask = 0;
            }
            host_.set_value(it.variable, Variant::i4(hart::extract_field(data[pos - 1], static_cast<std::uint8_t>(it.mask))));
            shared_mask |= it.mask;
            stored_.insert(it.variable);
            continue;
        }
        shared_mask = 0;
        const std::size_t own = it.constant || it.variable.empty() ? 1 : wire_type(it.variable).bytes();
        const std::size_t width = fixed ? fixed[i] : own;
        if (pos + width > data.size()) {
            out.error = "reply too short for its items (" + std::to_string(data.size()) + " bytes)";
            return;
        }
        const auto bytes = data.subspan(pos, width);
        pos += width;
        if (it.constant || it.variable.empty() || width != own) continue;
        if (it.variable == index_variable) {
            // The device echoes the index it served; a different one means another parameter.
            hart::Writer sent;
            encode_value(sent, wire_type(it.variable), host_.value(it.variable));
            if (!std::equal(sent.data().begin(), sent.data().end(), bytes.begin(), bytes.end())) {
                out.error = "the device answered index " + std::to_string(bytes[0]) + " instead of " +
                            std::to_string(sent.data().empty() ? 0 : sent.data()[0]);
                return;
            }
            continue;
        }
        Variant v = decode_value(bytes, wire_type(it.variable));
        known_[it.variable] = v;
        host_.set_value(it.variable, std::move(v));
        stored_.insert(it.variable);
    }
}

Exchange HartSender::send(int number, int transaction) {
    Exchange ex;
    ex.command = number;
    ex.transaction = transaction;
    const std::string& name = command_name(number);
    if (name.empty()) throw EngineError("the device description has no command " + std::to_string(number));
    // Computed now, so index variables bind to their current values. The other transactions of an
    // indexed command resolve whatever their own index variables hold; what they cannot resolve is
    // no concern of this exchange, so their reports are dropped. An unresolved item of the
    // transaction sent fails the exchange with the module's text.
    std::vector<std::string> reports;
    Ref<Command> cmd = compute(name, &reports);
    Ref<TransactionList> list = cmd->Transactions();
    Ref<Transaction> tx;
    for (std::int32_t i = 0; i < list->Count() && !tx; ++i)
        if (list->Item(i)->Number() == transaction) tx = list->Item(i);
    if (!tx)
        throw EngineError("command " + std::to_string(number) + " has no transaction " + std::to_string(transaction));

    std::vector<Item> request, reply;
    Ref<DataItemList> req_list = tx->Request();
    collect(req_list.get(), request);
    collect(tx->Reply().get(), reply);
    auto unresolved = [](const Item& it) { return !it.constant && it.variable.empty(); };
    if (std::any_of(request.begin(), request.end(), unresolved) || std::any_of(reply.begin(), reply.end(), unresolved)) {
        std::string text = "command " + std::to_string(number) + " transaction " + std::to_string(transaction) +
                           " has an item that does not resolve to a variable";
        // The device description's own report names the place; with several, it is not clear which.
        if (reports.size() == 1) text += " (" + reports.front() + ")";
        throw EngineError(text);
    }
    std::string index_variable;
    for (std::int32_t i = 0; req_list && i < req_list->Count(); ++i) {
        Ref<DataItem> d = req_list->Item(i);
        if (d->Index() != kFalse && d->GetRef()) index_variable = u8(d->GetRef()->Name());
    }

    hart::Frame frame = hart::make_request(address_, static_cast<std::uint8_t>(number), encode_request(request));
    frame.preambles = preambles_;
    const std::vector<std::uint8_t> wire = hart::encode(frame);
    const hart::ExchangeResult res = link_.exchange(wire);
    ++stats_.transactions;
    stats_.request_bytes += wire.size();
    stats_.reply_bytes += res.reply.size();

    if (!res.ok()) {
        ex.error = res.error;
    } else if (hart::Decoded d = hart::decode(res.reply); !d.ok()) {
        ex.error = "unreadable reply: " + d.error;
    } else if (d.frame.type != hart::FrameType::Reply || d.frame.command != number || d.frame.data.size() < 2) {
        ex.error = "reply does not answer the request";
    } else {
        ex.replied = true;
        const std::uint8_t first = d.frame.data[0];
        if (first & 0x80) {
            ex.comm_error = true;
            ex.comm_status = first;
        } else {
            ex.response_code = first;
            ex.device_status = d.frame.data[1];
            ex.response_type = 0;
            if (first != 0) {
                ex.response_type = 6;  // a code the command does not list counts as an error
                Ref<ResponseCodeList> codes = cmd->ResponseCodes();
                for (std::int32_t i = 0; codes && i < codes->Count(); ++i) {
                    Ref<ResponseCode> rc = codes->Item(i);
                    if (rc->Value() != first) continue;
                    ex.response_type = rc->Type();
                    ex.response_text = default_language(u8(rc->Description()));
                }
                if (ex.response_text.empty()) ex.response_text = "not described for this command";
            }
            store_reply(reply, d.frame.data, index_variable, ex);
        }
    }
    if (!ex.replied || !ex.error.empty()) ++stats_.failed;
    if (ex.ok())
        for (const Item& it : request)
            if (!it.constant && it.variable != index_variable) known_[it.variable] = host_.value(it.variable);
    if (trace_) trace(ex, request, reply);
    outcomes_.push_back(ex);
    return ex;
}

void HartSender::trace(const Exchange& ex, const std::vector<Item>& request, const std::vector<Item>& reply) {
    std::ostringstream os;
    os << ex.command << '/' << ex.transaction << " >";
    auto item = [&](const Item& it) {
        if (it.constant) os << ' ' << it.value;
        else if (it.variable.empty()) os << " ?";
        else os << ' ' << it.variable << '=' << format_value(host_.value(it.variable), it.variable);
    };
    for (const Item& it : request) item(it);
    os << " <";
    if (!ex.replied || !ex.error.empty() || ex.comm_error) {
        os << ' ' << ex.reason();
    } else if (ex.response_type >= 3) {
        os << " response_code=" << static_cast<int>(ex.response_code) << " device_status=" << static_cast<int>(ex.device_status);
    } else {
        for (const Item& it : reply) item(it);
    }
    trace_(os.str());
}

CommandOutcome HartCommandSender::send(std::int16_t command, const std::vector<HandlingSetting>& handling) {
    const Exchange ex = sender_.send(command, sender_.method_transaction(command));
    CommandOutcome out;
    out.status = ex.replied && ex.error.empty() ? ex.response_code : -1;
    out.aborted = handling_aborts(handling, ex);
    return out;
}

}  // namespace ddc::runtime
