// The sender's memory of the module's computations: a command is computed again only when one of
// the values its computation read has changed, and each computation is taken apart once into what
// an exchange needs. What a computation gives is also kept in, and taken from, the module cache.
#include <algorithm>

#include "host/language.h"
#include "host/text.h"
#include "runtime/hart_sender.h"

namespace ddc::runtime {
Ref<Command> HartSender::compute(const std::string& name, std::vector<std::string>* reports) {
    ++computations_;
    const std::size_t errors_before = host_.errors().size();
    Ref<Command> cmd = host_.command(name);
    if (reports)
        reports->assign(host_.errors().begin() + static_cast<std::ptrdiff_t>(errors_before), host_.errors().end());
    host_.discard_errors_from(errors_before);
    return cmd;
}

namespace {

// Raw bytes, not text: a key is made for every computation, and a fresh process makes hundreds.
template <class T>
void append_raw(std::string& key, const T& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A value as bytes, for the key of a command's computation state.
void append_key(std::string& key, const Variant* v) {
    if (v == nullptr) {
        key += '\x01';
        return;
    }
    if (v->is_string()) {
        const Str& s = v->as_string();
        key += '\x02';
        key.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
        key += '\x00';
        return;
    }
    const double d = v->as_double();
    key += '\x03';
    key.append(reinterpret_cast<const char*>(&d), sizeof d);
}

}  // namespace

constexpr std::size_t kMaxStates = 1024;

void HartSender::refresh_slots(const CommandCache& cache) const {
    if (cache.read_slots.size() == cache.reads.size() && cache.slots_indexes == cache.index_variables.size()) return;
    // Both lists only grow once made (a command's reads, the index variables of what it computed).
    ValueStore& values = host_.values();
    cache.read_slots.resize(cache.reads.size());
    cache.read_is_index.resize(cache.reads.size());
    for (std::size_t i = 0; i < cache.reads.size(); ++i) {
        cache.read_slots[i] = values.slot(cache.reads[i]);
        cache.read_is_index[i] =
            std::binary_search(cache.index_variables.begin(), cache.index_variables.end(), cache.reads[i]);
    }
    cache.slots_indexes = cache.index_variables.size();
}

const Variant* HartSender::read_value(const CommandCache& cache, std::size_t i) {
    const ValueStore::Slot& v = *cache.read_slots[i];
    return v ? &*v : nullptr;
}

void HartSender::state_key(const CommandCache& cache) {
    refresh_slots(cache);
    state_key_.clear();
    for (std::size_t i = 0; i < cache.reads.size(); ++i) append_key(state_key_, read_value(cache, i));
}

void HartSender::note_reads(const CommandCache& cache) const {
    // Whoever records what a computation depends on gets the same names as from a fresh one.
    if (std::vector<std::string>* recorder = host_.values().reads_recorder())
        recorder->insert(recorder->end(), cache.reads.begin(), cache.reads.end());
}

HartSender::Computation* HartSender::kept_state(CommandCache& cache) {
    state_key(cache);
    Computation* found = nullptr;
    if (auto it = cache.by_state.find(state_key_); it != cache.by_state.end()) found = &it->second;
    if (!found) found = cached_state(cache);
    if (found) note_reads(cache);
    return found;
}

HartSender::Computation& HartSender::computation(const std::string& name) {
    if (cache_.find(name) == cache_.end()) load_from_cache(name);
    CommandCache& cache = cache_[name];
    if (Computation* found = kept_state(cache)) return *found;

    std::vector<std::string> reads;
    std::vector<std::string>* outer = host_.values().record_reads(&reads);
    Computation c;
    try {
        std::vector<std::string> reports;
        Ref<Command> cmd = compute(name, &reports);
        // The kept transactions serve only when this computation read nothing their keys leave out.
        const bool known = std::all_of(reads.begin(), reads.end(), [&](const std::string& r) {
            return std::find(cache.reads.begin(), cache.reads.end(), r) != cache.reads.end();
        });
        c = take_apart(*cmd, known && !cache.by_transaction.empty() ? &cache : nullptr);
        c.reports = std::move(reports);
    } catch (...) {
        host_.values().record_reads(outer);
        throw;
    }
    host_.values().record_reads(outer);
    // Each name once: a computation reads the same few names many times.
    std::vector<std::string> unique;
    for (std::string& r : reads)
        if (std::find(unique.begin(), unique.end(), r) == unique.end()) unique.push_back(std::move(r));
    if (outer) outer->insert(outer->end(), unique.begin(), unique.end());
    bool grew = false;
    for (std::string& r : unique)
        if (std::find(cache.reads.begin(), cache.reads.end(), r) == cache.reads.end()) {
            cache.reads.push_back(std::move(r));
            grew = true;
        }
    // Keys made over fewer names no longer compare: start again with the wider state. The states
    // kept are bounded, so memory stays flat over long sessions: the indexed commands read every
    // table's index, whose combinations are many, and one state more is dropped to make room.
    if (grew) {
        cache.by_state.clear();
        cache.by_transaction.clear();
        cache.cached.reset();
    } else if (cache.by_state.size() >= kMaxStates) {
        cache.by_state.erase(cache.by_state.begin());
    }
    state_key(cache);
    Computation& out = cache.by_state.insert_or_assign(state_key_, std::move(c)).first->second;
    keep_alone(cache, out);
    return out;
}

namespace {
bool unresolved_slot(const HartSender::DataSlot& it) { return it.unresolved(); }
}  // namespace

void HartSender::common_key(const CommandCache& cache) {
    refresh_slots(cache);
    common_key_.clear();
    for (std::size_t i = 0; i < cache.reads.size(); ++i)
        if (!cache.read_is_index[i]) append_key(common_key_, read_value(cache, i));
}

void HartSender::alone_key(const CommandCache& cache, int number, std::string_view own_index) {
    refresh_slots(cache);
    state_key_.clear();
    append_raw(state_key_, number);
    if (!own_index.empty())
        if (auto at = std::find(cache.reads.begin(), cache.reads.end(), own_index); at != cache.reads.end())
            append_key(state_key_, read_value(cache, static_cast<std::size_t>(at - cache.reads.begin())));
    state_key_ += common_key_;
}

void HartSender::keep_alone(CommandCache& cache, const Computation& c) {
    std::vector<std::string> indexes = cache.index_variables;
    for (const std::shared_ptr<Transaction>& t : c.transactions)
        if (!t->index_variable.empty()) indexes.emplace_back(t->index_variable);
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Keys made with fewer index variables left out no longer compare.
    if (indexes != cache.index_variables || cache.by_transaction.size() >= kMaxStates) {
        cache.index_variables = std::move(indexes);
        cache.by_transaction.clear();
        cache.index_of.clear();
        cache.cached.reset();
    }
    common_key(cache);
    for (std::size_t i = 0; i < c.transactions.size(); ++i) {
        const std::shared_ptr<Transaction>& t = c.transactions[i];
        if (i < taken_as_kept_.size() && taken_as_kept_[i]) continue;  // kept under this key already
        if (t->index_items > 1 || std::any_of(t->slots.begin(), t->slots.end(), unresolved_slot))
            continue;
        cache.index_of.insert_or_assign(t->number, std::string(t->index_variable));
        alone_key(cache, t->number, t->index_variable);
        cache.by_transaction.insert_or_assign(state_key_, SingleTransaction{c.head, t});
    }
}

void HartSender::lay_out(Transaction& t) {
    const std::vector<std::size_t>* widths = host_.profile().reply_widths(t.command, t.reply().size());
    if (t.laid_out && widths == t.reply_widths) return;
    // The items' types do not change: a transaction taken from the module cache brings them,
    // any other has them looked up once.
    if (t.layout.size() != t.slots.size()) {
        t.layout.clear();
        t.layout.reserve(t.slots.size());
        for (const DataSlot& d : t.slots)
            t.layout.push_back(layout_item(d, d.constant || d.variable.empty() ? hart::ValueType{} : value_type(d.variable)));
    }
    // The reply's items take the device profile's widths, where it has them.
    for (std::size_t i = t.request_size; i < t.layout.size(); ++i) {
        hart::LayoutItem& item = t.layout[i];
        item.width = widths && item.mask == 0 ? static_cast<std::uint16_t>((*widths)[i - t.request_size]) : 0;
    }
    t.reply_widths = widths;
    t.laid_out = true;
}

const HartSender::Transaction* HartSender::transaction(Computation& c, int number) {
    for (const std::shared_ptr<Transaction>& t : c.transactions) {
        if (t->number != number) continue;
        lay_out(*t);
        return t.get();
    }
    return nullptr;
}

const HartSender::Transaction* HartSender::resolve(const std::string& name, int number, const CommandHead*& head,
                                                   const std::vector<std::string>*& reports) {
    static const std::vector<std::string> kNoReports;
    auto cached = cache_.find(name);
    if (cached == cache_.end() && load_from_cache(name)) cached = cache_.find(name);
    if (cached != cache_.end()) {
        CommandCache& cache = cached->second;
        // A transaction kept alone first: its key is what it depends on, fewer values than the
        // whole command's state, so it is found with less work and under more states.
        if (auto own = cache.index_of.find(number); own != cache.index_of.end()) {
            common_key(cache);
            alone_key(cache, number, own->second);
            SingleTransaction* single = nullptr;
            if (auto it = cache.by_transaction.find(state_key_); it != cache.by_transaction.end()) single = &it->second;
            if (!single) single = cached_single(cache);
            if (single) {
                note_reads(cache);
                head = single->head.get();
                reports = &kNoReports;  // it resolved: the reports were about other transactions
                lay_out(*single->transaction);
                return single->transaction.get();
            }
        }
        if (Computation* state = kept_state(cache)) {
            head = state->head.get();
            reports = &state->reports;
            return transaction(*state, number);
        }
    }
    Computation& c = computation(name);
    head = c.head.get();
    reports = &c.reports;
    return transaction(c, number);
}

void HartSender::prefetch(int command, const std::vector<std::pair<std::string, Variant>>& indexes) {
    const std::string& name = command_name(command);
    if (name.empty() || indexes.empty()) return;
    ValueStore& values = host_.values();
    ValueStore::Journal journal;
    ValueStore::Journal* outer_writes = values.record_writes(&journal);
    std::vector<std::string>* outer_reads = values.record_reads(nullptr);
    try {
        for (const auto& [variable, v] : indexes) host_.set_value(variable, v);
        computation(name);
    } catch (const std::exception&) {
        // Only a head start: an exchange that needs the command computes it itself and reports
        // what fails then.
    }
    values.undo(journal);
    values.record_reads(outer_reads);
    values.record_writes(outer_writes);
}

namespace {

void slot_key(std::string& key, const HartSender::DataSlot& d) {
    if (d.constant) {
        key += 'c';
        append_raw(key, d.value);
        return;
    }
    key += 'v';
    append_raw(key, d.variable.size());
    key += d.variable;
    append_raw(key, d.mask);
}

}  // namespace

HartSender::Computation HartSender::take_apart(Command& cmd, const CommandCache* kept) {
    Computation c;
    taken_as_kept_.clear();
    if (kept) common_key(*kept);
    // The head is looked up by the codes' raw descriptions; their texts are made only for a new one.
    const std::int32_t operation = cmd.Operation();
    std::string key;
    append_raw(key, operation);
    Ref<ResponseCodeList> codes = cmd.ResponseCodes();
    std::vector<std::pair<CodeEntry, Str>> raw;
    for (std::int32_t i = 0; codes && i < codes->Count(); ++i) {
        Ref<ResponseCode> rc = codes->Item(i);
        CodeEntry code{rc->Value(), rc->Type(), {}};
        Str description = rc->Description();
        append_raw(key, code.value);
        append_raw(key, code.type);
        append_raw(key, description.size());
        key.append(reinterpret_cast<const char*>(description.data()), description.size() * sizeof(char16_t));
        raw.emplace_back(std::move(code), std::move(description));
    }
    auto& kept_head = heads_[key];
    if (!kept_head) {
        CommandHead head;
        head.operation = operation;
        for (auto& [code, description] : raw) {
            code.text = host::default_language(u8(description));
            head.codes.push_back(std::move(code));
        }
        kept_head = std::make_shared<const CommandHead>(std::move(head));
    }
    c.head = kept_head;

    const int number = cmd.HasNumber() ? cmd.Number() : -1;
    Ref<TransactionList> list = cmd.Transactions();
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
        Ref<host::Transaction> tx = list->Item(i);
        if (kept) {
            if (auto own = kept->index_of.find(tx->Number()); own != kept->index_of.end()) {
                alone_key(*kept, tx->Number(), own->second);
                if (auto it = kept->by_transaction.find(state_key_); it != kept->by_transaction.end()) {
                    c.transactions.push_back(it->second.transaction);
                    taken_as_kept_.push_back(true);
                    continue;
                }
            }
        }
        taken_as_kept_.push_back(false);
        Transaction t;
        t.number = tx->Number();
        t.command = number;
        Ref<DataItemList> req_list = tx->Request();
        collect(req_list.get(), t.slots);
        t.request_size = t.slots.size();
        collect(tx->Reply().get(), t.slots);
        for (std::int32_t k = 0; req_list && k < req_list->Count(); ++k) {
            Ref<DataItem> d = req_list->Item(k);
            if (d->Index() == kFalse) continue;
            ++t.index_items;
            if (d->GetRef()) t.index_variable = slot_name(u8(d->GetRef()->Name()));
        }
        c.transactions.push_back(shared(std::move(t)));
    }
    return c;
}

std::shared_ptr<HartSender::Transaction> HartSender::shared(Transaction t) {
    std::string key;
    append_raw(key, t.command);
    append_raw(key, t.number);
    append_raw(key, t.index_items);
    append_raw(key, t.index_variable.size());
    key += t.index_variable;
    for (const DataSlot& d : t.request()) slot_key(key, d);
    key += '|';
    for (const DataSlot& d : t.reply()) slot_key(key, d);
    std::shared_ptr<Transaction>& kept = transactions_[key];
    if (!kept) kept = std::make_shared<Transaction>(std::move(t));
    return kept;
}

HartSender::CommandItems HartSender::items_of(const std::string& name) {
    const Computation& c = computation(name);
    CommandItems out;
    out.operation = c.head->operation;
    out.codes = c.head->codes;
    for (const std::shared_ptr<Transaction>& t : c.transactions) out.transactions.push_back(*t);
    return out;
}


void HartSender::collect(DataItemList* list, std::vector<DataSlot>& out) {
    if (list == nullptr) return;
    const std::int32_t count = list->Count();
    out.reserve(out.size() + static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        Ref<DataItem> d = list->Item(i);
        DataSlot item;
        if (d->Kind() == 0) {
            item.constant = true;
            item.value = static_cast<int>(d->Value().as_double());
        } else if (Ref<ItemRef> r = d->GetRef()) {
            item.variable = slot_name(u8(r->Name()));
            item.mask = d->Mask();
        }
        // A reference that did not resolve keeps its place: it still occupies its byte(s).
        out.push_back(std::move(item));
    }
}


}  // namespace ddc::runtime
