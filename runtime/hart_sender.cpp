/*
 * Turns a device description's commands into HART exchanges and keeps what those exchanges say the
 * device holds. Command numbers are mapped lazily to registered command names, and each command's
 * default transaction and each variable's wire type are cached, from memory first and then from a
 * cache load. send resolves a transaction against the current host values, encodes its request,
 * and exchanges it over the link, repeating only read commands. It classifies the reply's first
 * data byte and stores the decoded reply items into the host and into the per-variable seen_
 * records, stamped with stored_epoch_. describe builds the same request without sending it and
 * predicts the reply frame size; a dry run counts with that prediction, so a plan costs no link
 * time.
 */
#include "runtime/hart_sender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "hart/codec.h"
#include "hart/read_retry.h"
#include "host/language.h"
#include "host/text.h"

namespace ddc::runtime {

namespace {

// Secret values are replaced by the mask text, strings are quoted, and every other value is
// printed through as_double with the stream's default formatting, so 1.23456789 shows as 1.23457.
std::string format_value(const Variant& v, bool secret) {
    if (secret) return std::string(kMaskedText);
    if (v.is_string()) return '"' + u8(v.as_string()) + '"';
    std::ostringstream os;
    os << v.as_double();
    return os.str();
}

}  // namespace

// Only one cause is named, in this order: a transport or decoding error, then a device
// communication error with its status in hex, then a non-zero response code with its text, and
// only otherwise success, e.g. "command 48: response code 5 \"…\"".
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


// ------------------------------------------------------------------ sender

HartSender::HartSender(ReferenceHost& host, hart::Transport& link) : host_(host), link_(link) {}

// Keeps one stored copy of each name and returns a view of that copy, so repeated calls with equal
// names yield views of the same stored string.
std::string_view HartSender::slot_name(std::string_view name) {
    auto it = slot_names_.find(name);
    if (it == slot_names_.end()) it = slot_names_.emplace(name).first;
    return *it;
}

// try_emplace creates an empty record the first time a name is seen and leaves an existing record
// untouched.
HartSender::Seen& HartSender::seen(std::string_view held_name) {
    return seen_.try_emplace(held_name).first->second;
}

// Only records stamped with the current stored_epoch_ count; the result is sorted so its order
// does not depend on the container.
std::vector<std::string> HartSender::stored_names() const {
    std::vector<std::string> names;
    for (const auto& [name, s] : seen_)
        if (s.stored_in == stored_epoch_) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

void HartSender::set_request_preambles(std::size_t n) {
    // A request out of range is pulled to the nearest bound rather than refused.
    preambles_ = std::clamp(n, hart::kMinPreambles, hart::kMaxPreambles);
}

// Built once, on first use, by computing every registered command; a command without a number is
// skipped, and where two share a number emplace keeps the first one met. An unknown number yields
// a reference to an empty string that lives for the whole program.
const std::string& HartSender::command_name(int number) {
    load_names_from_cache();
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

// The first transaction's number is used, except that when a command lists several and one of them
// is numbered 1, that one wins: transactions {0, 1} give 1, {5} gives 5, and no transactions or an
// unknown command give 0. Each answer is cached per number.
int HartSender::method_transaction(int number) {
    load_names_from_cache();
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

const hart::ValueType& HartSender::value_type(std::string_view variable) {
    auto it = types_.find(variable);
    if (it != types_.end()) return it->second;
    if (load_types_from_cache()) {
        it = types_.find(variable);
        if (it != types_.end()) return it->second;
    }
    // Neither cache has the variable, so its type is derived from the description and remembered
    // under that name.
    return types_.emplace(std::string(variable), value_type_of(*host_.variable(variable)->Type())).first->second;
}

// Constants carry their byte, a slot with no variable becomes a placeholder, and only a variable
// slot takes the value type and its bit mask.
hart::LayoutItem HartSender::layout_item(const DataSlot& it, const hart::ValueType& type) {
    hart::LayoutItem item;
    if (it.constant) {
        item.role = hart::LayoutItem::Role::Constant;
        item.constant = static_cast<std::uint8_t>(it.value);
    } else if (it.variable.empty()) {
        item.role = hart::LayoutItem::Role::Placeholder;
    } else {
        item.type = type;
        item.mask = static_cast<std::uint8_t>(it.mask);
    }
    return item;
}

std::vector<std::uint8_t> HartSender::encode_request(const Transaction& tx) {
    // Each variable's type is in the layout already.
    const std::span<const DataSlot> items = tx.request();
    const std::span<const hart::LayoutItem> layout = tx.request_layout();
    std::vector<hart::WireValue> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DataSlot& it = items[i];
        // Constants and placeholders get an empty wire value: the layout alone decides their
        // bytes.
        values.push_back(it.constant || it.variable.empty() ? hart::WireValue{}
                                                             : to_wire(layout[i].type, host_.value(it.variable)));
    }
    hart::Encoded out = hart::encode_items(layout, values);
    if (!out.ok()) throw SessionError("cannot encode the request: " + out.error);
    return std::move(out.bytes);
}

void HartSender::store_reply(const Transaction& tx, std::span<const std::uint8_t> data,
                             std::string_view index_variable, Exchange& out) {
    const std::span<const DataSlot> items = tx.reply();
    // An error reply carries only the two status bytes: nothing beyond them is stored.
    const std::size_t limit = out.response_type >= 3 ? std::min<std::size_t>(2, items.size()) : items.size();
    const hart::DecodedItems decoded = hart::decode_items(tx.reply_layout().first(limit), data);
    for (std::size_t i = 0; i < limit; ++i) {
        const DataSlot& it = items[i];
        if (std::holds_alternative<std::monostate>(decoded.values[i])) continue;
        // The index item is compared byte for byte with what was sent instead of being stored, so
        // a device serving another index never overwrites the host's values.
        if (it.variable == index_variable && it.mask == 0) {
            // The device echoes the index it served; a different one means another parameter.
            hart::Writer sent;
            encode_variant(sent, tx.reply_layout()[i].type, host_.value(it.variable));
            const auto bytes = decoded.bytes[i];
            if (!std::equal(sent.data().begin(), sent.data().end(), bytes.begin(), bytes.end())) {
                out.error = "the device answered index " + std::to_string(bytes[0]) + " instead of " +
                            std::to_string(sent.data().empty() ? 0 : sent.data()[0]);
                return;
            }
            continue;
        }
        Variant v = from_wire(decoded.values[i]);
        Seen& s = seen(it.variable);
        // A masked item fills only some bits of its variable, so it is not taken as the whole
        // value the device holds, although the variable still counts as stored in this epoch.
        if (it.mask == 0) s.value = v;
        s.stored_in = stored_epoch_;
        host_.set_value(it.variable, std::move(v));
    }
    // Items decoded before a failure are already stored; the error is recorded afterwards.
    if (!decoded.ok()) out.error = decoded.error;
}

// Resolution happens on every call because the layout depends on the index variables' values at
// that moment.
Exchange HartSender::send(int number, int transaction_number) {
    Exchange ex;
    ex.command = number;
    ex.transaction = transaction_number;
    const std::string& name = command_name(number);
    if (name.empty()) throw SessionError("the device description has no command " + std::to_string(number));
    // Computation now, so index variables bind to their current values. The other transactions of an
    // indexed command resolve whatever their own index variables hold; what they cannot resolve is
    // no concern of this exchange, so their reports are dropped. An unresolved item of the
    // transaction sent fails the exchange with the module's text.
    const CommandHead* head = nullptr;
    const std::vector<std::string>* kept_reports = nullptr;
    const Transaction* tx = resolve(name, transaction_number, head, kept_reports);
    if (!tx)
        throw SessionError("command " + std::to_string(number) + " has no transaction " + std::to_string(transaction_number));
    const std::vector<std::string>& reports = *kept_reports;
    const CommandHead& cmd = *head;
    const std::span<const DataSlot> request = tx->request();
    const std::span<const DataSlot> reply = tx->reply();
    if (std::any_of(request.begin(), request.end(), std::mem_fn(&DataSlot::unresolved)) ||
        std::any_of(reply.begin(), reply.end(), std::mem_fn(&DataSlot::unresolved))) {
        std::string text = "command " + std::to_string(number) + " transaction " + std::to_string(transaction_number) +
                           " has an item that does not resolve to a variable";
        // The device description's own report names the place; with several, it is not clear which.
        if (reports.size() == 1) text += " (" + reports.front() + ")";
        throw SessionError(text);
    }
    const std::string_view index_variable = tx->index_variable;

    hart::Frame frame = hart::make_request(address_, static_cast<std::uint8_t>(number), encode_request(*tx));
    frame.preambles = preambles_;
    const std::vector<std::uint8_t> wire = hart::encode(frame);
    // Each planned exchange adds one transaction, the encoded request size and the reply size that
    // describe predicts, and it reports a reply that succeeded.
    if (dry_run_) {
        // A planned exchange: counted as the link-time model has it; nothing is sent or stored.
        ++stats_.transactions;
        stats_.request_bytes += wire.size();
        stats_.reply_bytes += describe(number, transaction_number).reply_frame_bytes;
        ex.replied = true;
        if (trace_) trace(ex, request, {});
        outcomes_.push_back(ex);
        return ex;
    }
    // A read may be asked again when the device was busy or the reply was lost; a command that
    // changes the device is sent once (a lost reply does not say it was not applied).
    const bool repeatable = cmd.operation == static_cast<std::int32_t>(CommandOperation::Read);
    hart::ExchangeResult res;
    hart::Decoded d;
    for (unsigned attempt = 0;; ++attempt) {
        res = link_.exchange(wire);
        ++stats_.transactions;
        stats_.request_bytes += wire.size();
        stats_.reply_bytes += res.reply.size();
        d = res.ok() ? hart::decode(res.reply) : hart::Decoded{};
        const bool lost = !res.ok() || !d.ok();
        const bool busy = !lost && hart::is_busy_or_delayed(d);
        if (!retry_.asks_again(attempt, repeatable, lost, busy)) break;
        // A lost attempt that is asked again counts as unanswered here, and the final outcome is
        // counted once more further down.
        if (lost) ++stats_.unanswered;
        ++stats_.retries;
        if (retry_.delay.count() > 0) std::this_thread::sleep_for(retry_.delay);
    }

    if (!res.ok()) {
        ex.error = res.error;
    } else if (!d.ok()) {
        ex.error = "unreadable reply: " + d.error;
    } else if (std::string who = hart::reply_mismatch(frame, d.frame); !who.empty()) {
        // hart::reply_mismatch reports a reply that does not answer this frame; its data is
        // dropped unread.
        ex.error = who;  // never taken: its values are not ours
    } else {
        ex.replied = true;
        reply_preambles_ = d.frame.preambles;
        const std::uint8_t first = d.frame.data[0];
        // Bit 7 of the first data byte set means the byte is a communication status; the response
        // code then stays 0 and nothing is stored.
        if (first & 0x80) {
            ex.comm_error = true;
            ex.comm_status = first;
        } else {
            ex.response_code = first;
            ex.device_status = d.frame.data[1];
            ex.response_type = 0;
            if (first != 0) {
                // The loop does not stop at a match, so if the command lists the same code twice
                // the later entry's type and text are the ones kept.
                ex.response_type = 6;  // a code the command does not list counts as an error
                for (const CodeEntry& rc : cmd.codes) {
                    if (rc.value != first) continue;
                    ex.response_type = rc.type;
                    ex.response_text = rc.text;
                }
                if (ex.response_text.empty()) ex.response_text = "not described for this command";
            }
            store_reply(*tx, d.frame.data, index_variable, ex);
        }
    }
    if (!ex.replied || !ex.error.empty()) ++stats_.unanswered;
    // After a successful write every request variable except the index counts as held by the
    // device, so a later write can see that the value is already there.
    if (ex.ok())
        for (const DataSlot& it : request)
            if (!it.constant && it.variable != index_variable) seen(it.variable).value = host_.value(it.variable);
    if (trace_) trace(ex, request, reply);
    outcomes_.push_back(ex);
    return ex;
}

// Builds the request exactly as send would, but sends nothing, and lists the request's variables
// without the index.
HartSender::TransactionView HartSender::describe(int number, int transaction_number) {
    const std::string& name = command_name(number);
    if (name.empty()) throw SessionError("the device description has no command " + std::to_string(number));
    const CommandHead* head = nullptr;
    const std::vector<std::string>* reports = nullptr;
    const Transaction* tx = resolve(name, transaction_number, head, reports);
    if (!tx)
        throw SessionError("command " + std::to_string(number) + " has no transaction " + std::to_string(transaction_number));
    TransactionView out;
    const std::span<const DataSlot> request = tx->request();
    const std::span<const DataSlot> reply = tx->reply();
    out.index_variable = std::string(tx->index_variable);
    for (const DataSlot& it : request)
        if (!it.constant && !it.variable.empty() && it.variable != out.index_variable)
            out.written.emplace_back(it.variable, host_.value(it.variable));
    for (const DataSlot& it : reply) out.reply.push_back(it.constant ? std::string() : std::string(it.variable));
    out.request = encode_request(*tx);
    hart::Frame frame = hart::make_request(address_, static_cast<std::uint8_t>(number), out.request);
    frame.preambles = preambles_;
    out.request_frame_bytes = hart::encode(frame).size();
    // The reply's data length, which its items' types fix whatever they hold (so no value is read:
    // a plan does not depend on the measurements); its frame as the device frames replies.
    const std::span<const hart::LayoutItem> items = tx->reply_layout();
    // Encoding the reply layout with no values gives its length from the types alone.
    const hart::Encoded data = hart::encode_items(items, {});
    std::size_t data_bytes = data.bytes.size();
    // A value the device sends in another width than its type's (mended layouts) takes that width.
    for (const hart::LayoutItem& it : items)
        if (it.role == hart::LayoutItem::Role::Value && it.mask == 0 && it.width != 0)
            data_bytes = data_bytes + it.width - it.type.bytes();
    // Header: one delimiter byte, the address bytes, one command byte and one byte count; the
    // preamble count is the one the last real reply used.
    const std::size_t header = 1 + address_.bytes().size() + 1 + 1, checksum = 1;
    out.reply_frame_bytes = reply_preambles_ + header + data_bytes + checksum;
    return out;
}

void HartSender::trace(const Exchange& ex, std::span<const DataSlot> request, std::span<const DataSlot> reply) {
    std::ostringstream os;
    // Produces lines such as "3/0 > a=1.5 < b=2"; after a failure the reason replaces the reply
    // values, and after an error response only its two status bytes are shown.
    os << ex.command << '/' << ex.transaction << " >";
    auto item = [&](const DataSlot& it) {
        if (it.constant) os << ' ' << it.value;
        else if (it.variable.empty()) os << " ?";
        else os << ' ' << it.variable << '=' << format_value(host_.value(it.variable), host_.is_secret(it.variable));
    };
    for (const DataSlot& it : request) item(it);
    os << " <";
    if (!ex.replied || !ex.error.empty() || ex.comm_error) {
        os << ' ' << ex.reason();
    } else if (ex.response_type >= 3) {
        os << " response_code=" << static_cast<int>(ex.response_code) << " device_status=" << static_cast<int>(ex.device_status);
    } else {
        for (const DataSlot& it : reply) item(it);
    }
    trace_(os.str());
}

CommandOutcome HartCommandSender::send(std::int16_t command, const std::vector<HandlingSetting>& handling) {
    const Exchange ex = sender_.send(command, sender_.method_transaction(command));
    CommandOutcome out;
    // Any reply with no transport or decoding error gives its response code, a communication error
    // included; anything else gives -1. Whether the method aborts is decided separately from the
    // handling settings.
    out.status = ex.replied && ex.error.empty() ? ex.response_code : -1;
    out.aborted = handling_aborts(handling, ex);
    return out;
}

}  // namespace ddc::runtime
