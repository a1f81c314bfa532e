// The sender's memory of the module's computations: a command is computed again only when one of
// the values its computation read has changed, and each computation is taken apart once into what
// an exchange needs. What a computation gives is also kept in, and taken from, the module cache.
#include <algorithm>

#include "host/language.h"
#include "host/text.h"
#include "runtime/hart_sender.h"

namespace ddc::runtime {
Ref<Command> HartSender::compute(const std::string& name, std::vector<std::string>* reports) {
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
        const std::u16string s = v->as_string();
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

HartSender::Computation& HartSender::computation(const std::string& name) {
    if (cache_.find(name) == cache_.end()) load_from_cache(name);
    CommandCache& cache = cache_[name];
    const ValueStore& values = host_.values();
    state_key_.clear();
    for (const std::string& r : cache.reads) append_key(state_key_, values.find(r));
    Computation* found = nullptr;
    if (auto it = cache.by_state.find(state_key_); it != cache.by_state.end()) found = &it->second;
    if (!found) found = cached_state(cache);
    if (found) {
        // Whoever records what a computation depends on gets the same names as from a fresh one.
        if (std::vector<std::string>* recorder = values.reads_recorder())
            recorder->insert(recorder->end(), cache.reads.begin(), cache.reads.end());
        return *found;
    }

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
    state_key_.clear();
    for (const std::string& r : cache.reads) append_key(state_key_, values.find(r));
    Computation& out = cache.by_state.insert_or_assign(state_key_, std::move(c)).first->second;
    keep_alone(cache, out);
    return out;
}

namespace {
bool unresolved_slot(const HartSender::DataSlot& it) { return it.unresolved(); }
}  // namespace

void HartSender::common_key(const CommandCache& cache) {
    const ValueStore& values = host_.values();
    common_key_.clear();
    for (const std::string& r : cache.reads)
        if (!std::binary_search(cache.index_variables.begin(), cache.index_variables.end(), r))
            append_key(common_key_, values.find(r));
}

void HartSender::alone_key(const CommandCache& cache, int number, const std::string& own_index) {
    state_key_.clear();
    append_raw(state_key_, number);
    if (!own_index.empty() && std::find(cache.reads.begin(), cache.reads.end(), own_index) != cache.reads.end())
        append_key(state_key_, host_.values().find(own_index));
    state_key_ += common_key_;
}

void HartSender::keep_alone(CommandCache& cache, const Computation& c) {
    std::vector<std::string> indexes = cache.index_variables;
    for (const std::shared_ptr<Transaction>& t : c.transactions)
        if (!t->index_variable.empty()) indexes.push_back(t->index_variable);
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
        if (t->index_items > 1 || std::any_of(t->request.begin(), t->request.end(), unresolved_slot) ||
            std::any_of(t->reply.begin(), t->reply.end(), unresolved_slot))
            continue;
        cache.index_of.insert_or_assign(t->number, t->index_variable);
        alone_key(cache, t->number, t->index_variable);
        cache.by_transaction.insert_or_assign(state_key_, SingleTransaction{c.shell, t});
    }
}

void HartSender::lay_out(Transaction& t) {
    const std::vector<std::size_t>* widths = host_.profile().reply_widths(t.command, t.reply.size());
    if (!t.laid_out) {
        t.request_layout = layout(t.request, nullptr);
        t.reply_widths = widths;
        t.reply_layout = layout(t.reply, widths);
        t.laid_out = true;
    } else if (widths != t.reply_widths) {
        t.reply_widths = widths;
        t.reply_layout = layout(t.reply, widths);
    }
}

const HartSender::Transaction* HartSender::transaction(Computation& c, int number) {
    for (const std::shared_ptr<Transaction>& t : c.transactions) {
        if (t->number != number) continue;
        lay_out(*t);
        return t.get();
    }
    return nullptr;
}

const HartSender::Transaction* HartSender::resolve(const std::string& name, int number, const CommandHead*& shell,
                                                   const std::vector<std::string>*& reports) {
    static const std::vector<std::string> kNoReports;
    auto cached = cache_.find(name);
    if (cached == cache_.end() && load_from_cache(name)) cached = cache_.find(name);
    if (cached != cache_.end()) {
        CommandCache& cache = cached->second;
        const ValueStore& values = host_.values();
        state_key_.clear();
        for (const std::string& r : cache.reads) append_key(state_key_, values.find(r));
        // Whoever records what a computation depends on gets the same names as from a fresh one.
        auto note_reads = [&] {
            if (std::vector<std::string>* recorder = values.reads_recorder())
                recorder->insert(recorder->end(), cache.reads.begin(), cache.reads.end());
        };
        Computation* state = nullptr;
        if (auto it = cache.by_state.find(state_key_); it != cache.by_state.end()) state = &it->second;
        if (!state) state = cached_state(cache);
        if (state) {
            note_reads();
            shell = state->shell.get();
            reports = &state->reports;
            return transaction(*state, number);
        }
        if (auto own = cache.index_of.find(number); own != cache.index_of.end()) {
            common_key(cache);
            alone_key(cache, number, own->second);
            SingleTransaction* single = nullptr;
            if (auto it = cache.by_transaction.find(state_key_); it != cache.by_transaction.end()) single = &it->second;
            if (!single) single = cached_single(cache);
            if (single) {
                note_reads();
                shell = single->shell.get();
                reports = &kNoReports;  // it resolved: the reports were about other transactions
                lay_out(*single->transaction);
                return single->transaction.get();
            }
        }
    }
    Computation& c = computation(name);
    shell = c.shell.get();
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
    // The shell is looked up by the codes' raw descriptions; their texts are made only for a new one.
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
    auto& kept_shell = shells_[key];
    if (!kept_shell) {
        CommandHead shell;
        shell.operation = operation;
        for (auto& [code, description] : raw) {
            code.text = host::default_language(u8(description));
            shell.codes.push_back(std::move(code));
        }
        kept_shell = std::make_shared<const CommandHead>(std::move(shell));
    }
    c.shell = kept_shell;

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
        collect(req_list.get(), t.request);
        collect(tx->Reply().get(), t.reply);
        for (std::int32_t k = 0; req_list && k < req_list->Count(); ++k) {
            Ref<DataItem> d = req_list->Item(k);
            if (d->Index() == kFalse) continue;
            ++t.index_items;
            if (d->GetRef()) t.index_variable = u8(d->GetRef()->Name());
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
    for (const DataSlot& d : t.request) slot_key(key, d);
    key += '|';
    for (const DataSlot& d : t.reply) slot_key(key, d);
    std::shared_ptr<Transaction>& kept = transactions_[key];
    if (!kept) kept = std::make_shared<Transaction>(std::move(t));
    return kept;
}

// ------------------------------------------------------------------ the module cache
//
// A command's section ("command NAME"): the names its computations read, the index variables and
// each transaction's own, its heads and transactions once each, then its computations by state and
// its transactions kept alone, both by their keys and pointing into those tables. The keys are the
// bytes the sender makes from the values held (append_key), so a state is taken only under the
// same values it was computed under.

namespace {

void save_slots(CacheOut& out, const std::vector<HartSender::DataSlot>& slots) {
    out.count(slots.size());
    for (const HartSender::DataSlot& d : slots) {
        out.u8(d.constant);
        out.i32(d.value);
        out.str(d.variable);
        out.i32(d.mask);
    }
}

std::vector<HartSender::DataSlot> load_slots(CacheIn& in) {
    std::vector<HartSender::DataSlot> slots(in.count(17));
    for (HartSender::DataSlot& d : slots) {
        d.constant = in.u8() != 0;
        d.value = in.i32();
        d.variable = in.str();
        d.mask = in.i32();
    }
    return slots;
}

// Numbers the distinct objects `p` points to, in the order first met.
template <class T>
std::size_t number_of(std::vector<const T*>& table, const T* p) {
    auto it = std::find(table.begin(), table.end(), p);
    if (it != table.end()) return static_cast<std::size_t>(it - table.begin());
    table.push_back(p);
    return table.size() - 1;
}

}  // namespace

void HartSender::save_to_cache(std::vector<std::pair<std::string, std::string>>& sections) const {
    CacheOut names;
    names.count(names_.size());
    for (const auto& [number, name] : names_) {
        names.i32(number);
        names.str(name);
    }
    names.count(method_tx_.size());
    for (const auto& [number, tx] : method_tx_) {
        names.i32(number);
        names.i32(tx);
    }
    if (names_built_) sections.emplace_back("command numbers", names.take());

    for (const auto& [name, cache] : cache_) {
        std::vector<const CommandHead*> heads;
        std::vector<const Transaction*> transactions;
        // The records, each found by its offset into the body; states and single transactions
        // sorted by key, so that a look-up reads only the records it compares.
        CacheOut body;
        std::vector<std::pair<std::string_view, std::uint64_t>> states, alone;
        for (const auto& [key, c] : cache.by_state) {
            states.emplace_back(key, body.bytes().size());
            body.str(key);
            body.u64(number_of(heads, c.shell.get()));
            body.count(c.transactions.size());
            for (const auto& t : c.transactions) body.u64(number_of(transactions, static_cast<const Transaction*>(t.get())));
            body.strings(c.reports);
        }
        for (const auto& [key, single] : cache.by_transaction) {
            alone.emplace_back(key, body.bytes().size());
            body.str(key);
            body.u64(number_of(heads, single.shell.get()));
            body.u64(number_of(transactions, static_cast<const Transaction*>(single.transaction.get())));
        }
        std::vector<std::uint64_t> transaction_at;
        for (const Transaction* t : transactions) {
            transaction_at.push_back(body.bytes().size());
            body.i32(t->command);
            body.i32(t->number);
            body.i32(t->index_items);
            body.str(t->index_variable);
            save_slots(body, t->request);
            save_slots(body, t->reply);
        }
        std::sort(states.begin(), states.end());
        std::sort(alone.begin(), alone.end());

        CacheOut out;
        out.strings(cache.reads);
        out.strings(cache.index_variables);
        out.count(cache.index_of.size());
        for (const auto& [number, index] : cache.index_of) {
            out.i32(number);
            out.str(index);
        }
        out.count(heads.size());
        for (const CommandHead* h : heads) {
            out.i32(h->operation);
            out.count(h->codes.size());
            for (const CodeEntry& code : h->codes) {
                out.i32(code.value);
                out.i32(code.type);
                out.str(code.text);
            }
        }
        out.count(transaction_at.size());
        for (std::uint64_t at : transaction_at) out.u64(at);
        for (const auto* list : {&states, &alone}) {
            out.count(list->size());
            for (const auto& [key, at] : *list) out.u64(at);
        }
        sections.emplace_back("command " + name, out.take() + body.take());
    }
}

void HartSender::load_names_from_cache() {
    if (names_built_ || !module_cache_) return;
    const std::optional<std::string_view> bytes = module_cache_->section("command numbers");
    if (!bytes) return;
    try {
        CacheIn in(*bytes);
        std::unordered_map<int, std::string> names;
        std::unordered_map<int, int> method_tx;
        for (std::size_t n = in.count(12); n > 0; --n) {
            const int number = in.i32();
            names.emplace(number, in.str());
        }
        for (std::size_t n = in.count(8); n > 0; --n) {
            const int number = in.i32();
            method_tx.emplace(number, in.i32());
        }
        names_ = std::move(names);
        method_tx_.merge(method_tx);
        names_built_ = true;
    } catch (const CacheFormatError&) {
        // Computed as without a cache.
    }
}

bool HartSender::load_from_cache(const std::string& name) {
    if (!module_cache_) return false;
    const std::optional<std::string_view> bytes = module_cache_->section("command " + name);
    if (!bytes) return false;
    try {
        CacheIn in(*bytes);
        CommandCache cache;
        cache.reads = in.strings();
        cache.index_variables = in.strings();
        for (std::size_t n = in.count(12); n > 0; --n) {
            const int number = in.i32();
            cache.index_of.emplace(number, in.str());
        }
        auto kept = std::make_shared<CachedCommand>();
        kept->heads.resize(in.count(12));
        for (auto& h : kept->heads) {
            CommandHead head;
            head.operation = in.i32();
            head.codes.resize(in.count(16));
            for (CodeEntry& code : head.codes) {
                code.value = in.i32();
                code.type = in.i32();
                code.text = in.str();
            }
            h = std::make_shared<const CommandHead>(std::move(head));
        }
        for (auto* list : {&kept->transactions, &kept->states, &kept->alone}) {
            list->resize(in.count(8));
            for (std::uint64_t& at : *list) at = in.u64();
        }
        kept->body = in.rest();
        kept->made.resize(kept->transactions.size());
        cache.cached = std::move(kept);
        cache_.insert_or_assign(name, std::move(cache));
        return true;
    } catch (const CacheFormatError&) {
        return false;  // computed as without a cache
    }
}

namespace {

// The record at `at` of a cached command's body.
CacheIn record(std::string_view body, std::uint64_t at) {
    if (at > body.size()) throw CacheFormatError("a record beyond the section");
    return CacheIn(body.substr(at));
}

// The record of `key` among `sorted` (offsets of records that start with their key); a reader
// past its key, or none.
std::optional<CacheIn> find_record(std::string_view body, const std::vector<std::uint64_t>& sorted, std::string_view key) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                               [&](std::uint64_t at, std::string_view k) { return record(body, at).view() < k; });
    if (it == sorted.end()) return std::nullopt;
    CacheIn in = record(body, *it);
    if (in.view() != key) return std::nullopt;
    return in;
}

}  // namespace

std::shared_ptr<HartSender::Transaction> HartSender::cached_transaction(CachedCommand& kept, std::uint64_t i) {
    if (i >= kept.made.size()) throw CacheFormatError("a transaction beyond the table");
    if (kept.made[i]) return kept.made[i];
    CacheIn in = record(kept.body, kept.transactions[i]);
    Transaction t;
    t.command = in.i32();
    t.number = in.i32();
    t.index_items = in.i32();
    t.index_variable = in.str();
    t.request = load_slots(in);
    t.reply = load_slots(in);
    return kept.made[i] = shared(std::move(t));
}

const std::shared_ptr<const HartSender::CommandHead>& HartSender::cached_head(CachedCommand& kept, std::uint64_t i) {
    if (i >= kept.heads.size()) throw CacheFormatError("a head beyond the table");
    return kept.heads[i];
}

HartSender::Computation* HartSender::cached_state(CommandCache& cache) {
    if (!cache.cached) return nullptr;
    try {
        CachedCommand& kept = *cache.cached;
        std::optional<CacheIn> in = find_record(kept.body, kept.states, state_key_);
        if (!in) return nullptr;
        Computation c;
        c.shell = cached_head(kept, in->u64());
        for (std::size_t k = in->count(8); k > 0; --k) c.transactions.push_back(cached_transaction(kept, in->u64()));
        c.reports = in->strings();
        return &cache.by_state.insert_or_assign(state_key_, std::move(c)).first->second;
    } catch (const CacheFormatError&) {
        cache.cached.reset();  // the rest of it is not trusted either
        return nullptr;
    }
}

HartSender::SingleTransaction* HartSender::cached_single(CommandCache& cache) {
    if (!cache.cached) return nullptr;
    try {
        CachedCommand& kept = *cache.cached;
        std::optional<CacheIn> in = find_record(kept.body, kept.alone, state_key_);
        if (!in) return nullptr;
        SingleTransaction single;
        single.shell = cached_head(kept, in->u64());
        single.transaction = cached_transaction(kept, in->u64());
        return &cache.by_transaction.insert_or_assign(state_key_, std::move(single)).first->second;
    } catch (const CacheFormatError&) {
        cache.cached.reset();
        return nullptr;
    }
}

HartSender::CommandItems HartSender::items_of(const std::string& name) {
    const Computation& c = computation(name);
    CommandItems out;
    out.operation = c.shell->operation;
    out.codes = c.shell->codes;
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
            item.variable = u8(r->Name());
            item.mask = d->Mask();
        }
        // A reference that did not resolve keeps its place: it still occupies its byte(s).
        out.push_back(std::move(item));
    }
}


}  // namespace ddc::runtime
