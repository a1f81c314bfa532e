// The sender's computations as sections of the module cache: written once at build time, and read
// back a record at a time as exchanges need them (module_cache.h).
#include <algorithm>

#include "runtime/hart_sender.h"

namespace ddc::runtime {

// A command's section ("command NAME"): the names its computations read, the index variables and
// each transaction's own, its heads, then the offsets of its records (transactions; computations
// by state and transactions kept alone, these two sorted by their keys); the records follow. The
// keys are the bytes the sender makes from the values held (append_key), so a computation is taken
// only under the same values it was made under, and a look-up reads only the records it compares.

namespace {

void save_slots(CacheOut& out, std::span<const HartSender::DataSlot> slots) {
    out.count(slots.size());
    for (const HartSender::DataSlot& d : slots) {
        out.u8(d.constant);
        out.i32(d.value);
        out.str(d.variable);
        out.i32(d.mask);
    }
}

// Appends the slots of one side; their names are views into the mapped cache.
void load_slots(CacheIn& in, std::vector<HartSender::DataSlot>& slots) {
    const std::size_t n = in.count(17);
    slots.reserve(slots.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        HartSender::DataSlot& d = slots.emplace_back();
        d.constant = in.u8() != 0;
        d.value = in.i32();
        d.variable = in.view();
        d.mask = in.i32();
    }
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
    for (const auto* entry : by_key(names_)) {
        const auto& [number, name] = *entry;
        names.i32(number);
        names.str(name);
    }
    names.count(method_tx_.size());
    for (const auto* entry : by_key(method_tx_)) {
        const auto& [number, tx] = *entry;
        names.i32(number);
        names.i32(tx);
    }
    if (names_built_) sections.emplace_back("command numbers", names.take());

    // The types of the variables the layouts were made with: a layout made from the cache needs
    // no computation of its variables.
    CacheOut types;
    types.count(types_.size());
    for (const auto* entry : by_key(types_)) {
        const auto& [variable, type] = *entry;
        types.str(variable);
        types.i32(static_cast<std::int32_t>(type.kind));
        types.i32(type.size);
    }
    sections.emplace_back("value types", types.take());

    for (const auto* entry : by_key(cache_)) {
        const auto& [name, cache] = *entry;
        std::vector<const CommandHead*> heads;
        std::vector<const Transaction*> transactions;
        // The records, each found by its offset into the body; states and single transactions
        // sorted by key, so that a look-up reads only the records it compares.
        CacheOut body;
        std::vector<std::pair<std::string_view, std::uint64_t>> states, alone;
        for (const auto* state : by_key(cache.by_state)) {
            const auto& [key, c] = *state;
            states.emplace_back(key, body.bytes().size());
            body.str(key);
            body.u64(number_of(heads, c.head.get()));
            body.count(c.transactions.size());
            for (const auto& t : c.transactions) body.u64(number_of(transactions, static_cast<const Transaction*>(t.get())));
            body.strings(c.reports);
        }
        for (const auto* kept_alone : by_key(cache.by_transaction)) {
            const auto& [key, single] = *kept_alone;
            alone.emplace_back(key, body.bytes().size());
            body.str(key);
            body.u64(number_of(heads, single.head.get()));
            body.u64(number_of(transactions, static_cast<const Transaction*>(single.transaction.get())));
        }
        std::vector<std::uint64_t> transaction_at;
        for (const Transaction* t : transactions) {
            transaction_at.push_back(body.bytes().size());
            body.i32(t->command);
            body.i32(t->number);
            body.i32(t->index_items);
            body.str(t->index_variable);
            save_slots(body, t->request());
            save_slots(body, t->reply());
            // Each slot's value type, as the layouts were made with: a transaction taken from the
            // cache is laid out without looking its variables' types up.
            for (const DataSlot& d : t->slots) {
                auto type = d.constant || d.variable.empty() ? types_.end() : types_.find(d.variable);
                body.u8(type != types_.end());
                if (type == types_.end()) continue;
                body.i32(static_cast<std::int32_t>(type->second.kind));
                body.i32(type->second.size);
            }
        }
        std::sort(states.begin(), states.end());
        std::sort(alone.begin(), alone.end());

        CacheOut out;
        out.strings(cache.reads);
        out.strings(cache.index_variables);
        out.count(cache.index_of.size());
        for (const auto* own : by_key(cache.index_of)) {
            const auto& [number, index] = *own;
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

namespace {

hart::ValueType load_type(CacheIn& in) {
    hart::ValueType type;
    const std::int32_t kind = in.i32();
    switch (static_cast<hart::ValueKind>(kind)) {
        case hart::ValueKind::Float: case hart::ValueKind::Integer: case hart::ValueKind::Unsigned:
        case hart::ValueKind::Enumerated: case hart::ValueKind::BitEnumerated:
        case hart::ValueKind::PackedAscii: case hart::ValueKind::Date: break;
        default: throw CacheFormatError("a value type of an unknown kind");
    }
    type.kind = static_cast<hart::ValueKind>(kind);
    type.size = in.i32();
    return type;
}

}  // namespace

bool HartSender::load_types_from_cache() {
    if (types_loaded_ || !module_cache_) return false;
    types_loaded_ = true;
    const std::optional<std::string_view> bytes = module_cache_->section("value types");
    if (!bytes) return false;
    try {
        CacheIn in(*bytes);
        NameMap<hart::ValueType> types;
        for (std::size_t n = in.count(16); n > 0; --n) {
            std::string variable = in.str();
            const hart::ValueType type = load_type(in);
            types.emplace(std::move(variable), type);
        }
        if (!in.at_end()) return false;
        types_.merge(types);
        return true;
    } catch (const CacheFormatError&) {
        return false;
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
    t.index_variable = in.view();
    load_slots(in, t.slots);
    t.request_size = t.slots.size();
    load_slots(in, t.slots);
    // The layout as far as the slots and their types make it; the device profile's widths are
    // put in when the transaction is first laid out. A slot without its type is laid out from
    // the sender's types then.
    t.layout.reserve(t.slots.size());
    for (const DataSlot& d : t.slots) {
        const bool typed = in.u8() != 0;
        if (!typed && !d.constant && !d.variable.empty()) {
            t.layout.clear();
            break;
        }
        t.layout.push_back(layout_item(d, typed ? load_type(in) : hart::ValueType{}));
    }
    // Each transaction is in the table once: nothing to share it with.
    return kept.made[i] = std::make_shared<Transaction>(std::move(t));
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
        c.head = cached_head(kept, in->u64());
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
        single.head = cached_head(kept, in->u64());
        single.transaction = cached_transaction(kept, in->u64());
        return &cache.by_transaction.insert_or_assign(state_key_, std::move(single)).first->second;
    } catch (const CacheFormatError&) {
        cache.cached.reset();
        return nullptr;
    }
}

}  // namespace ddc::runtime
