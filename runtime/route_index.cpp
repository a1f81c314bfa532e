#include "runtime/route_index.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <set>
#include <vector>

#include "host/text.h"

namespace ddc::runtime {

namespace {

// Command::Operation() codes: a command that reads the device's values, and one that writes them.
// (Other operations, such as plain commands, carry no variable's route.)
constexpr int kReadOperation = 0, kWriteOperation = 1;
// DataItem::Kind() of an item that references a variable (0 is a constant).
constexpr int kReferenceItem = 1;

// Every reply starts with these; they are read with any command, so they get no route of their own
// from the indexed commands.
bool status_item(const std::string& name) { return name == "response_code" || name == "device_status"; }

std::string ref_name(DataItem* d) {
    if (d->Kind() != kReferenceItem) return {};
    Ref<ItemRef> r = d->GetRef();
    return r ? u8(r->Name()) : std::string();
}

std::string index_variable(Transaction* tx) {
    Ref<DataItemList> req = tx->Request();
    for (std::int32_t i = 0; req && i < req->Count(); ++i) {
        Ref<DataItem> d = req->Item(i);
        if (d->Index() != kFalse) return ref_name(d.get());
    }
    return {};
}

// The variables a transaction carries on the side that matters: the reply for reads, the request
// for writes.
std::vector<std::string> carried(Transaction* tx, int operation, const std::string& index) {
    std::vector<std::string> out;
    Ref<DataItemList> list = operation == kWriteOperation ? tx->Request() : tx->Reply();
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
        std::string n = ref_name(list->Item(i).get());
        if (!n.empty() && n != index) out.push_back(std::move(n));
    }
    return out;
}

}  // namespace

RouteIndex::RouteIndex(ReferenceHost& host) {
    // What the building reads, to know what the routes were built under.
    for (std::string& name : host.values().names_read_by([&] { build(host); })) {
        if (std::binary_search(index_variables_.begin(), index_variables_.end(), name)) continue;
        const Variant* v = host.values().find(name);
        built_under_.emplace_back(std::move(name), v ? std::optional<Variant>(*v) : std::nullopt);
    }
}

void RouteIndex::build(ReferenceHost& host) {
    CallLog::Pause quiet(host.log());
    // Indices a table does not define make the builders report unresolved elements: that is this
    // probe, not a fault of the device description, so nothing is kept of it.
    ReferenceHost::MuteErrors mute(host);

    struct Indexed {
        std::string command;
        int number, operation, transaction;
        std::string index;
    };
    std::vector<Indexed> indexed;
    std::set<std::string> index_variables;
    struct NoteIndexes {  // the index variables set here, whichever way the building ends
        std::set<std::string>& from;
        std::vector<std::string>& to;
        ~NoteIndexes() { to.assign(from.begin(), from.end()); }
    } note{index_variables, index_variables_};

    // Plain transactions, lowest command number first so that the cheapest command carries a value.
    // Each computed once: its number and its transactions come from the same computation.
    std::vector<std::tuple<int, std::string, Ref<Command>>> commands;
    for (const std::string& name : host.registered(ItemKind::Command)) {
        Ref<Command> c = host.command(name);
        if (c->HasNumber()) commands.emplace_back(c->Number(), name, c);
    }
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& [number, name, c] : commands) {
        const int op = c->Operation();
        if (op != kReadOperation && op != kWriteOperation) continue;
        auto& map = op == kWriteOperation ? writes_ : reads_;
        Ref<TransactionList> txs = c->Transactions();
        for (std::int32_t i = 0; i < txs->Count(); ++i) {
            Ref<Transaction> tx = txs->Item(i);
            const std::string index = index_variable(tx.get());
            if (!index.empty()) {
                indexed.push_back({name, number, op, tx->Number(), index});
                index_variables.insert(index);
                continue;
            }
            for (const std::string& v : carried(tx.get(), op, {}))
                map.try_emplace(v, Route{.command = number, .transaction = tx->Number(), .index_variable = {}, .index = 0});
        }
    }
    if (indexed.empty()) return;

    // The parameter tables (arrays whose elements are variables), by index.
    struct Table {
        std::map<int, std::string> elements;
    };
    std::vector<Table> tables;
    std::set<int> candidates;
    for (const std::string& name : host.registered(ItemKind::ItemArray)) {
        Ref<ArrayElementList> elements = host.array(name)->Elements();
        Table t;
        for (std::int32_t i = 0; elements && i < elements->Count(); ++i) {
            Ref<ArrayElement> e = elements->Item(i);
            Ref<ItemRef> r = e->GetRef();
            if (!r || r->Kind() != static_cast<std::int32_t>(ItemKind::Variable)) continue;
            t.elements.try_emplace(e->Index(), u8(r->Name()));
            candidates.insert(e->Index());
        }
        if (!t.elements.empty()) tables.push_back(std::move(t));
    }
    if (candidates.empty()) return;

    std::vector<std::pair<std::string, Variant>> saved;
    for (const std::string& v : index_variables) saved.emplace_back(v, host.value(v));
    std::set<std::string> names;
    for (const Indexed& t : indexed) names.insert(t.command);

    // Each indexed transaction's carried items are looked up in a table by its index: one
    // computation per command at an index most tables define tells which table each item comes
    // from, and the tables' contents give every index's variable. Items whose table is still
    // unknown (the index is not defined there, or two tables hold the same variable there) are
    // settled by a computation at a further index.
    struct Slot {
        std::string command;
        int number, operation, transaction, tx_position, position;
        std::string index;
        std::vector<std::size_t> tables;  // still possible
        std::string fixed;                // a variable no table gives: carried at every index
        bool settled = false;
    };
    std::vector<Slot> slots;
    std::vector<int> order(candidates.begin(), candidates.end());
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        auto defined = [&](int i) {
            return std::count_if(tables.begin(), tables.end(), [&](const Table& t) { return t.elements.count(i) != 0; });
        };
        return defined(a) > defined(b);
    });
    bool first = true, unsettled = true;
    for (std::size_t round = 0; round < order.size() && unsettled; ++round) {
        const int candidate = order[round];
        for (const std::string& v : index_variables) host.set_value(v, Variant::i4(candidate));
        for (const std::string& name : names) {
            Ref<Command> c = host.command(name);
            Ref<TransactionList> txs = c->Transactions();
            const int op = c->Operation();
            for (std::int32_t i = 0; i < txs->Count(); ++i) {
                Ref<Transaction> tx = txs->Item(i);
                const std::string index = index_variable(tx.get());
                if (index.empty()) continue;
                Ref<DataItemList> list = op == kWriteOperation ? tx->Request() : tx->Reply();
                for (std::int32_t p = 0; list && p < list->Count(); ++p) {
                    Ref<DataItem> d = list->Item(p);
                    if (d->Kind() != kReferenceItem) continue;
                    const std::string v = ref_name(d.get());
                    if (!v.empty() && (v == index || status_item(v))) continue;
                    Slot* slot = nullptr;
                    for (Slot& s : slots)
                        if (s.command == name && s.tx_position == i && s.position == p) slot = &s;
                    if (!slot) {
                        if (!first) continue;  // the layout does not change with the index
                        Slot s{name, c->Number(), op, tx->Number(), i, p, index, {}, {}, false};
                        for (std::size_t t = 0; t < tables.size(); ++t) s.tables.push_back(t);
                        slots.push_back(std::move(s));
                        slot = &slots.back();
                    }
                    if (slot->settled || v.empty()) continue;  // unresolved: this table lacks the index
                    std::vector<std::size_t> still;
                    for (std::size_t t : slot->tables) {
                        auto e = tables[t].elements.find(candidate);
                        if (e != tables[t].elements.end() && e->second == v) still.push_back(t);
                    }
                    if (still.empty()) {
                        slot->fixed = v;
                        slot->settled = true;
                    } else {
                        slot->tables = std::move(still);
                        slot->settled = slot->tables.size() == 1;
                    }
                }
            }
        }
        first = false;
        unsettled = std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return !s.settled; });
    }
    for (const auto& [v, value] : saved) host.set_value(v, value);

    // Routes in the order a probe of every index would find them: lowest index first, then the
    // commands by name and their transactions in order.
    struct Found {
        int candidate;
        std::string command;
        int tx_position, position;
        const Slot* slot;
        std::string variable;
    };
    std::vector<Found> found;
    for (const Slot& s : slots) {
        if (!s.fixed.empty()) {
            found.push_back({*candidates.begin(), s.command, s.tx_position, s.position, &s, s.fixed});
            continue;
        }
        if (s.tables.empty()) continue;
        // An item two tables could give alike: both agree wherever the index was probed; the first
        // table stands.
        for (const auto& [i, v] : tables[s.tables.front()].elements)
            if (!status_item(v) && v != s.index) found.push_back({i, s.command, s.tx_position, s.position, &s, v});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.candidate, a.command, a.tx_position, a.position) <
               std::tie(b.candidate, b.command, b.tx_position, b.position);
    });
    for (const Found& f : found) {
        auto& map = f.slot->operation == kWriteOperation ? writes_ : reads_;
        map.try_emplace(f.variable, Route{.command = f.slot->number, .transaction = f.slot->transaction,
                                          .index_variable = f.slot->index, .index = f.candidate});
    }
}

namespace {

void save_routes(CacheOut& out, const std::unordered_map<std::string, Route>& map) {
    out.count(map.size());
    for (const auto* entry : by_key(map)) {
        const auto& [name, r] = *entry;
        out.str(name);
        out.i32(r.command);
        out.i32(r.transaction);
        out.str(r.index_variable);
        out.i32(r.index);
    }
}

void load_routes(CacheIn& in, std::unordered_map<std::string, Route>& map) {
    for (std::size_t n = in.count(28); n > 0; --n) {
        std::string name = in.str();
        Route r;
        r.command = in.i32();
        r.transaction = in.i32();
        r.index_variable = in.str();
        r.index = in.i32();
        map.insert_or_assign(std::move(name), std::move(r));
    }
}

}  // namespace

std::string RouteIndex::save() const {
    CacheOut out;
    out.count(built_under_.size());
    for (const auto& [name, v] : built_under_) {
        out.str(name);
        out.optional_variant(v ? &*v : nullptr);
    }
    out.count(index_variables_.size());
    for (const std::string& v : index_variables_) out.str(v);
    save_routes(out, reads_);
    save_routes(out, writes_);
    return out.take();
}

std::unique_ptr<RouteIndex> RouteIndex::load(std::string_view section, ReferenceHost& host) {
    try {
        CacheIn in(section);
        std::unique_ptr<RouteIndex> index(new RouteIndex);
        for (std::size_t n = in.count(9); n > 0; --n) {
            std::string name = in.str();
            std::optional<Variant> v = in.optional_variant();
            const Variant* now = host.values().find(name);
            if (now ? !v || !(*v == *now) : v.has_value()) return nullptr;  // built under other values
            index->built_under_.emplace_back(std::move(name), std::move(v));
        }
        for (std::size_t n = in.count(8); n > 0; --n) index->index_variables_.push_back(in.str());
        load_routes(in, index->reads_);
        load_routes(in, index->writes_);
        if (!in.at_end()) return nullptr;
        return index;
    } catch (const CacheFormatError&) {
        return nullptr;
    }
}

Route RouteIndex::find(const std::unordered_map<std::string, Route>& map, std::string_view name) {
    auto it = map.find(std::string(name));
    return it == map.end() ? Route{} : it->second;
}

}  // namespace ddc::runtime
