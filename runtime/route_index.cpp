#include "runtime/route_index.h"

#include <algorithm>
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
    CallLog::Pause quiet(host.log());
    const std::size_t errors_before = host.errors().size();

    struct Indexed {
        std::string command;
        int number, operation, transaction;
        std::string index;
    };
    std::vector<Indexed> indexed;
    std::set<std::string> index_variables;

    // Plain transactions, lowest command number first so that the cheapest command carries a value.
    std::vector<std::pair<int, std::string>> commands;
    for (const std::string& name : host.registered(ItemKind::Command)) {
        Ref<Command> c = host.command(name);
        if (c->HasNumber()) commands.emplace_back(c->Number(), name);
    }
    std::sort(commands.begin(), commands.end());
    for (const auto& [number, name] : commands) {
        Ref<Command> c = host.command(name);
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

    // Candidate indices: every index of a parameter table (arrays whose elements are variables).
    std::set<int> candidates;
    for (const std::string& name : host.registered(ItemKind::ItemArray)) {
        Ref<ArrayElementList> elements = host.array(name)->Elements();
        for (std::int32_t i = 0; elements && i < elements->Count(); ++i) {
            Ref<ArrayElement> e = elements->Item(i);
            Ref<ItemRef> r = e->GetRef();
            if (r && r->Kind() == static_cast<std::int32_t>(ItemKind::Variable)) candidates.insert(e->Index());
        }
    }

    std::vector<std::pair<std::string, Variant>> saved;
    for (const std::string& v : index_variables) saved.emplace_back(v, host.value(v));
    std::set<std::string> names;
    for (const Indexed& t : indexed) names.insert(t.command);

    for (int candidate : candidates) {
        for (const std::string& v : index_variables) host.set_value(v, Variant::i4(candidate));
        for (const std::string& name : names) {
            Ref<Command> c = host.command(name);
            Ref<TransactionList> txs = c->Transactions();
            for (std::int32_t i = 0; i < txs->Count(); ++i) {
                Ref<Transaction> tx = txs->Item(i);
                const std::string index = index_variable(tx.get());
                if (index.empty()) continue;
                const int op = c->Operation();
                auto& map = op == kWriteOperation ? writes_ : reads_;
                for (const std::string& v : carried(tx.get(), op, index)) {
                    if (status_item(v)) continue;
                    map.try_emplace(v, Route{.command = c->Number(), .transaction = tx->Number(),
                                             .index_variable = index, .index = candidate});
                }
            }
        }
    }
    for (const auto& [v, value] : saved) host.set_value(v, value);
    // Candidates a table does not define made the builders report unresolved elements: that was
    // this probe, not a fault of the device description.
    host.discard_errors_from(errors_before);
}

Route RouteIndex::find(const std::unordered_map<std::string, Route>& map, std::string_view name) {
    auto it = map.find(std::string(name));
    return it == map.end() ? Route{} : it->second;
}

}  // namespace ddc::runtime
