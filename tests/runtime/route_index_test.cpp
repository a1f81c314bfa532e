// The route index reads the indexed commands' routes from the parameter tables after computing
// each command at one index. It must give what probing every index gives (each index set on every
// index variable, every command computed, lowest index first), for every variable, and keep no
// report of the indices a table does not define.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "e2e/probe_session.h"
#include "host/text.h"
#include "runtime/route_index.h"

namespace ddc::test {
namespace {

using host::Ref;
using host::u8;
using host::Variant;

std::string route_text(const runtime::Route& r) {
    if (!r.valid()) return "none";
    return std::to_string(r.command) + '/' + std::to_string(r.transaction) + ' ' + r.index_variable + '=' +
           std::to_string(r.index);
}

std::string item_name(host::DataItem& d) {
    Ref<host::ItemRef> r = d.GetRef();
    return d.Kind() == 1 && r ? u8(r->Name()) : std::string();
}

// The routes found by probing: read commands carry their reply items, write commands their request
// items; plain transactions first by command number, then every index in ascending order.
struct Probed {
    std::map<std::string, std::string> reads, writes;
};

Probed probe_every_index(runtime::ReferenceHost& host) {
    Probed out;
    std::vector<std::pair<int, std::string>> commands;
    for (const std::string& name : host.registered(host::ItemKind::Command))
        if (Ref<host::Command> c = host.command(name); c->HasNumber()) commands.emplace_back(c->Number(), name);
    std::sort(commands.begin(), commands.end());
    std::set<std::string> indexed_commands, index_variables;
    auto index_of = [](host::Transaction& tx) {
        Ref<host::DataItemList> req = tx.Request();
        for (std::int32_t i = 0; req && i < req->Count(); ++i)
            if (req->Item(i)->Index() != host::kFalse) return item_name(*req->Item(i));
        return std::string();
    };
    auto take = [&](host::Command& c, bool indexed, int index) {
        const int op = c.Operation();
        if (op != 0 && op != 1) return;
        auto& map = op == 1 ? out.writes : out.reads;
        Ref<host::TransactionList> txs = c.Transactions();
        for (std::int32_t i = 0; i < txs->Count(); ++i) {
            Ref<host::Transaction> tx = txs->Item(i);
            const std::string idx = index_of(*tx);
            if (idx.empty() == indexed) continue;
            Ref<host::DataItemList> list = op == 1 ? tx->Request() : tx->Reply();
            for (std::int32_t k = 0; list && k < list->Count(); ++k) {
                const std::string v = item_name(*list->Item(k));
                if (v.empty() || v == idx || (indexed && (v == "response_code" || v == "device_status"))) continue;
                map.try_emplace(v, std::to_string(c.Number()) + '/' + std::to_string(tx->Number()) + ' ' + idx + '=' +
                                       std::to_string(indexed ? index : 0));
            }
        }
    };
    for (const auto& [number, name] : commands) {
        Ref<host::Command> c = host.command(name);
        take(*c, false, 0);
        Ref<host::TransactionList> txs = c->Transactions();
        for (std::int32_t i = 0; i < txs->Count(); ++i)
            if (std::string idx = index_of(*txs->Item(i)); !idx.empty()) {
                indexed_commands.insert(name);
                index_variables.insert(idx);
            }
    }
    std::set<int> candidates;
    for (const std::string& name : host.registered(host::ItemKind::ItemArray)) {
        Ref<host::ArrayElementList> elements = host.array(name)->Elements();
        for (std::int32_t i = 0; elements && i < elements->Count(); ++i) {
            Ref<host::ItemRef> r = elements->Item(i)->GetRef();
            if (r && r->Kind() == static_cast<std::int32_t>(host::ItemKind::Variable))
                candidates.insert(elements->Item(i)->Index());
        }
    }
    for (int candidate : candidates) {
        for (const std::string& v : index_variables) host.set_value(v, Variant::i4(candidate));
        for (const std::string& name : indexed_commands) take(*host.command(name), true, candidate);
    }
    return out;
}

TEST(RouteIndex, TablesGiveWhatProbingEveryIndexGives) {
    ProbeSession p;
    runtime::ReferenceHost& host = *p.host;
    host.clear_errors();
    const runtime::RouteIndex index(host);
    // Nothing of the probe stays in the error log.
    EXPECT_TRUE(host.errors().empty());

    const Probed oracle = probe_every_index(host);
    host.clear_errors();
    ASSERT_GT(oracle.reads.size(), 100u);
    ASSERT_GT(oracle.writes.size(), 50u);
    for (const std::string& name : host.registered(host::ItemKind::Variable)) {
        SCOPED_TRACE(name);
        auto expected = [](const std::map<std::string, std::string>& m, const std::string& n) {
            auto it = m.find(n);
            return it == m.end() ? std::string("none") : it->second;
        };
        EXPECT_EQ(route_text(index.read(name)), expected(oracle.reads, name));
        EXPECT_EQ(route_text(index.write(name)), expected(oracle.writes, name));
    }
}

// The index variables hold what they held before the index was built.
TEST(RouteIndex, LeavesTheIndexVariablesAsTheyWere) {
    ProbeSession p;
    p.host->set_value("varIdx", Variant::i4(83));
    p.host->set_value("varIdx3", Variant::i4(85));
    const runtime::RouteIndex index(*p.host);
    EXPECT_EQ(p.host->value("varIdx"), Variant::i4(83));
    EXPECT_EQ(p.host->value("varIdx3"), Variant::i4(85));
}

}  // namespace
}  // namespace ddc::test
