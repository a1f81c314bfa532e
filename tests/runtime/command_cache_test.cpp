// The sender keeps a command's computation while none of the values it read has changed. Whatever
// it keeps must be what the module computes afresh: every command, under every index the
// parameter tables define, and again after the cache has seen them all.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "e2e/probe_session.h"
#include "host/language.h"
#include "host/text.h"
#include "runtime/hart_sender.h"

namespace ddc::test {
namespace {

using host::Ref;
using host::u8;
using host::Variant;

std::string items_text(host::DataItemList* list) {
    std::ostringstream os;
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
        Ref<host::DataItem> d = list->Item(i);
        Ref<host::ItemRef> r = d->GetRef();
        os << " [" << d->Kind() << ' ' << d->Value().as_double() << ' ' << (r ? u8(r->Name()) : std::string("-")) << ' '
           << d->Mask() << ' ' << d->Index() << ' ' << d->Info() << ']';
    }
    return os.str();
}

// Everything a host takes from a computed command, as text.
std::string command_text(host::Command& c) {
    std::ostringstream os;
    os << c.Number() << " op " << c.Operation() << '\n';
    Ref<host::TransactionList> txs = c.Transactions();
    for (std::int32_t i = 0; txs && i < txs->Count(); ++i) {
        Ref<host::Transaction> t = txs->Item(i);
        os << "tx " << t->Number() << " >" << items_text(t->Request().get()) << " <" << items_text(t->Reply().get()) << '\n';
    }
    Ref<host::ResponseCodeList> codes = c.ResponseCodes();
    for (std::int32_t i = 0; codes && i < codes->Count(); ++i)
        os << "rc " << codes->Item(i)->Value() << ' ' << codes->Item(i)->Type() << ' ' << u8(codes->Item(i)->Description()) << '\n';
    return os.str();
}

// What an exchange takes from a command, as the module computes it now: operation, each
// transaction's items (constants by value, references by name and mask, "?" unresolved) and its
// index variable, and the response codes.
std::string fresh_text(host::Command& c) {
    std::ostringstream os;
    os << "op " << c.Operation() << '\n';
    auto items = [&](host::DataItemList* list) {
        for (std::int32_t i = 0; list && i < list->Count(); ++i) {
            Ref<host::DataItem> d = list->Item(i);
            Ref<host::ItemRef> r = d->GetRef();
            if (d->Kind() == 0) os << " =" << static_cast<int>(d->Value().as_double());
            else if (r) os << ' ' << u8(r->Name()) << '&' << d->Mask();
            else os << " ?";
        }
    };
    Ref<host::TransactionList> txs = c.Transactions();
    for (std::int32_t i = 0; txs && i < txs->Count(); ++i) {
        Ref<host::Transaction> t = txs->Item(i);
        std::string index;
        Ref<host::DataItemList> req = t->Request();
        for (std::int32_t k = 0; req && k < req->Count(); ++k)
            if (req->Item(k)->Index() != host::kFalse && req->Item(k)->GetRef()) index = u8(req->Item(k)->GetRef()->Name());
        os << "tx " << t->Number() << " [" << index << "] >";
        items(req.get());
        os << " <";
        items(t->Reply().get());
        os << '\n';
    }
    Ref<host::ResponseCodeList> codes = c.ResponseCodes();
    for (std::int32_t i = 0; codes && i < codes->Count(); ++i)
        os << "rc " << codes->Item(i)->Value() << ' ' << codes->Item(i)->Type() << ' '
           << host::default_language(u8(codes->Item(i)->Description())) << '\n';
    return os.str();
}

std::string kept_text(const runtime::HartSender::CommandItems& c) {
    std::ostringstream os;
    os << "op " << c.operation << '\n';
    auto items = [&](std::span<const runtime::HartSender::DataSlot> slots) {
        for (const auto& d : slots) {
            if (d.constant) os << " =" << d.value;
            else if (!d.variable.empty()) os << ' ' << d.variable << '&' << d.mask;
            else os << " ?";
        }
    };
    for (const auto& t : c.transactions) {
        os << "tx " << t.number << " [" << t.index_variable << "] >";
        items(t.request());
        os << " <";
        items(t.reply());
        os << '\n';
    }
    for (const auto& rc : c.codes) os << "rc " << rc.value << ' ' << rc.type << ' ' << rc.text << '\n';
    return os.str();
}

TEST(CommandCache, CachedComputationIsTheFreshOneForEveryCommandAndIndex) {
    ProbeSession p;
    runtime::ReferenceHost& host = *p.host;
    runtime::HartSender& sender = p.session->sender();
    // Candidate indices: every index of a table whose elements are variables; and the index
    // variables: every request item marked as an index.
    std::set<int> candidates;
    for (const std::string& name : host.registered(host::ItemKind::ItemArray)) {
        Ref<host::ArrayElementList> elements = host.array(name)->Elements();
        for (std::int32_t i = 0; elements && i < elements->Count(); ++i) candidates.insert(elements->Item(i)->Index());
    }
    std::set<std::string> index_variables;
    for (const std::string& name : host.registered(host::ItemKind::Command)) {
        Ref<host::TransactionList> txs = host.command(name)->Transactions();
        for (std::int32_t i = 0; txs && i < txs->Count(); ++i) {
            Ref<host::DataItemList> req = txs->Item(i)->Request();
            for (std::int32_t k = 0; req && k < req->Count(); ++k)
                if (req->Item(k)->Index() != host::kFalse && req->Item(k)->GetRef())
                    index_variables.insert(u8(req->Item(k)->GetRef()->Name()));
        }
    }
    ASSERT_FALSE(index_variables.empty());
    ASSERT_GT(candidates.size(), 100u);
    host.clear_errors();

    std::size_t compared = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int candidate : candidates) {
            // All index variables at one index, and the device-wide one alone at it.
            for (const bool all : {true, false}) {
                for (const std::string& v : index_variables) host.set_value(v, Variant::i4(all ? candidate : 0));
                host.set_value("varIdx", Variant::i4(candidate));
                for (const std::string& name : host.registered(host::ItemKind::Command)) {
                    SCOPED_TRACE(name + " at index " + std::to_string(candidate) + (all ? " (all tables)" : ""));
                    const std::string kept = kept_text(sender.items_of(name));
                    Ref<host::Command> fresh = host.command(name);
                    ASSERT_EQ(kept, fresh_text(*fresh));
                    // The sender's own fresh computation is the module's.
                    ASSERT_EQ(command_text(*sender.command(name)), command_text(*fresh));
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000u);
    host.clear_errors();  // the fresh computations' reports of indices a table does not define
}

// What the sender describes of one transaction (its index variable and reply items) must be the
// module's fresh computation of it, also when the sender answers from a transaction it kept apart
// under another state of the other tables' indexes, and after a head start computed for many
// indexes at once, which puts every value back.
TEST(CommandCache, AKeptTransactionIsTheFreshOneWhateverTheOtherTablesHold) {
    ProbeSession p;
    runtime::ReferenceHost& host = *p.host;
    runtime::HartSender& sender = p.session->sender();
    // Each indexed transaction: command number, transaction number, its index variable.
    struct Indexed {
        int command, transaction;
        std::string variable;
    };
    std::vector<Indexed> indexed;
    std::set<std::string> variables;
    for (const std::string& name : host.registered(host::ItemKind::Command)) {
        Ref<host::Command> c = host.command(name);
        Ref<host::TransactionList> txs = c->Transactions();
        for (std::int32_t i = 0; txs && i < txs->Count(); ++i) {
            Ref<host::DataItemList> req = txs->Item(i)->Request();
            for (std::int32_t k = 0; req && k < req->Count(); ++k)
                if (req->Item(k)->Index() != host::kFalse && req->Item(k)->GetRef()) {
                    indexed.push_back({c->Number(), txs->Item(i)->Number(), u8(req->Item(k)->GetRef()->Name())});
                    variables.insert(indexed.back().variable);
                }
        }
    }
    ASSERT_GT(variables.size(), 10u);
    host.clear_errors();

    auto fresh_reply = [&](int command, int transaction) {
        Ref<host::Command> c = host.command(sender.command_name(command));
        Ref<host::TransactionList> txs = c->Transactions();
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < txs->Count(); ++i) {
            if (txs->Item(i)->Number() != transaction) continue;
            Ref<host::DataItemList> reply = txs->Item(i)->Reply();
            for (std::int32_t k = 0; k < reply->Count(); ++k) {
                Ref<host::ItemRef> r = reply->Item(k)->GetRef();
                out.push_back(reply->Item(k)->Kind() != 0 && r ? u8(r->Name()) : std::string());
            }
        }
        return out;
    };
    auto set_all = [&](int index) {
        for (const std::string& v : variables) host.set_value(v, Variant::i4(index));
    };

    // A head start over two rounds of indexes puts every value back.
    set_all(3);
    const int read_command = indexed.front().command;
    sender.prefetch(read_command, {{indexed.front().variable, Variant::i4(1)}, {indexed.back().variable, Variant::i4(2)}});
    sender.prefetch(read_command, {{indexed.front().variable, Variant::i4(7)}, {"no_such_variable", Variant::i4(2)}});
    for (const std::string& v : variables) EXPECT_EQ(host.value(v), Variant::i4(3)) << v;

    std::size_t compared = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int index = 0; index < 48; ++index) {
            // Kept with every table at this index; asked with the others elsewhere.
            set_all(index);
            for (const Indexed& t : indexed) sender.describe(t.command, t.transaction);
            for (const Indexed& t : indexed) {
                set_all(index % 5 == 0 ? index + 1 : 0);
                host.set_value(t.variable, Variant::i4(index));
                SCOPED_TRACE("command " + std::to_string(t.command) + " transaction " + std::to_string(t.transaction) +
                             " at " + t.variable + "=" + std::to_string(index));
                const runtime::HartSender::TransactionView view = sender.describe(t.command, t.transaction);
                EXPECT_EQ(view.index_variable, t.variable);
                ASSERT_EQ(view.reply, fresh_reply(t.command, t.transaction));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 1000u);
    host.clear_errors();
}

// A value the computation read changes: the next request is computed again.
TEST(CommandCache, AChangedIndexGivesTheOtherParameter) {
    ProbeSession p;
    for (const char* name : {"parZeroAdjust", "parPositionX", "parZeroAdjust", "ElementPoint"}) {
        SCOPED_TRACE(name);
        p.trace.clear();
        p.session->read(name);
        ASSERT_EQ(p.trace.size(), 1u);
        EXPECT_NE(p.trace[0].find(std::string(name) + '='), std::string::npos) << p.trace[0];
    }
}

}  // namespace
}  // namespace ddc::test
