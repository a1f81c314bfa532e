// Command descriptions as the host sees them: numbers, operations, transactions, wire order of every
// request and reply, response codes, and the look-up failures. The expected layouts are typed here
// by hand from the HART wire layouts, independently of the module's catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text.h"
#include "support/linked_host.h"

namespace {

using namespace ddc::host;
using Strings = std::vector<std::string>;
using Host = ddc::runtime::ReferenceHost;

// Table numbers that have an index variable and a zero-adjustment element: 0 to 16 and 20. Read
// and write transactions are numbered from them: table 0 is transaction 1, table k from 1 to 16 is
// transaction 10 + k, and table 20 is transaction 30.
constexpr int kIndexTables[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20};

// Table 0 gets no suffix, so its names are "varIdx" and "parZeroAdjust". Table 5 gives "varIdx5",
// and "parZeroAdjust_5" once the caller adds the underscore.
std::string suffix(int table) { return table == 0 ? "" : std::to_string(table); }

// The variables these tests resolve through arrays and collections, registered by the test when the
// variable catalogue does not provide them.
void ensure_variable(Host& host, const std::string& name) {
    // A variable that is already registered, by the catalogue or an earlier call, is kept as it
    // is, so calling this twice for one name registers it only once.
    if (host.is_registered(name, ItemKind::Variable)) return;
    Ref<Variable> v = host.factory()->NewVariable();
    Ref<ItemRef> ref = host.factory()->NewItemRef();
    // The reference carries the name as UTF-16 and the kind as a plain 32-bit integer, which is
    // how the host's ItemRef takes them.
    ref->Init(u16(name), static_cast<std::int32_t>(ItemKind::Variable));
    v->SetRef(ref.get());
    host.register_item(v.get());
}

// Every index variable selects code 71 (index 113): the zero adjustment of its table.
std::unique_ptr<Host> command_host() {
    // The names are registered before any value is set, so set_value below always finds a
    // variable.
    auto host = ddc::test::linked_host();
    // Dummy fills the reply slots of the dynamic-variable commands. parProtectCode_DEVICE is the
    // element that index 121 selects in the indexed-element test.
    for (const char* name : {"Dummy", "parProtectCode_DEVICE"}) ensure_variable(*host, name);
    for (int t : kIndexTables) {
        ensure_variable(*host, "varIdx" + suffix(t));
        ensure_variable(*host, "parZeroAdjust" + (t == 0 ? std::string() : "_" + suffix(t)));
        // Each index variable starts at 113; the look-up failure tests overwrite one of these
        // values before they compute a command.
        host->set_value("varIdx" + suffix(t), Variant::i4(113));
    }
    return host;
}

// One data item as text: "254" for a constant, the variable's name for a reference, "-" for an
// unresolved one, "&F8" for a mask, " [index]" for an INDEX+INFO item.
std::string describe(const DataItem& d) {
    // A constant must hold an I2 value, which is printed as a whole number through as_double.
    if (d.Kind() == 0) {
        EXPECT_EQ(d.Value().vt(), VarEnum::I2);
        return std::to_string(static_cast<int>(d.Value().as_double()));
    }
    // Anything that is not a constant must be kind 1, a reference item. A null reference prints as
    // "-", so unresolved items stay visible in place.
    EXPECT_EQ(d.Kind(), 1);
    Ref<ItemRef> ref = d.GetRef();
    std::string s = ref ? u8(ref->Name()) : "-";
    if (ref) {
        // Every reference in these layouts is expected to carry kind 0, the same 0 that
        // ItemRef.Init logs in the call-order test.
        EXPECT_EQ(ref->Kind(), 0) << s;
    }
    if (d.Mask() != 0) {
        char mask[8];
        // The mask is printed as two upper-case hex digits: 0xF8 gives "&F8" and 7 gives "&07".
        std::snprintf(mask, sizeof mask, "&%02X", static_cast<unsigned>(d.Mask()));
        s += mask;
    }
    // Index and Info must agree on every item. Only an item whose Index equals kTrue is marked as
    // an index item.
    EXPECT_EQ(d.Index(), d.Info()) << s;
    if (d.Index() == kTrue) s += " [index]";
    return s;
}

// Describes every item in list order, which is the wire order the expectations use.
Strings describe(const Ref<DataItemList>& list) {
    Strings out;
    for (std::int32_t i = 0; i < list->Count(); ++i) out.push_back(describe(*list->Item(i)));
    return out;
}

// Expected transaction: its number and the describe() text of each request and reply item, in wire
// order.
struct Txn {
    int number;
    Strings request;
    Strings reply;
};

// Expected command: name, command number, operation, transactions in list order and response code
// values in list order.
struct CommandCase {
    const char* name;
    int number;
    int operation;
    std::vector<Txn> transactions;
    std::vector<int> codes;
};

// Reply of commands 0 and 11. The constant shows as 254, and the two masked items use
// complementary bit masks, the upper five bits and the lower three.
const Strings kIdentity = {"response_code", "device_status", "254", "manufacturer_id", "device_type",
                           "request_preambles", "universal_revision", "transmitter_revision", "software_revision",
                           "hardware_revision&F8", "physical_signaling_code&07", "device_flags", "device_id"};

// For table 5 the request is {"varIdx5 [index]"} and the reply is response_code, device_status,
// varIdx5, the constant 0, parZeroAdjust_5.
Txn read_member(int number, int table) {
    const std::string idx = "varIdx" + suffix(table);
    const std::string target = table == 0 ? "parZeroAdjust" : "parZeroAdjust_" + suffix(table);
    return {number, {idx + " [index]"}, {"response_code", "device_status", idx, "0", target}};
}
// The write request carries the index item, the constant 251 and the selected element; the reply
// carries only the status pair.
Txn write_member(int number, int table) {
    const std::string idx = "varIdx" + suffix(table);
    const std::string target = table == 0 ? "parZeroAdjust" : "parZeroAdjust_" + suffix(table);
    return {number, {idx + " [index]", "251", target}, {"response_code", "device_status"}};
}

std::vector<CommandCase> expected_commands() {
    // Transaction 2 of the read has no index variable: its constant 41 fixes the element to
    // parPVUpperSensorLimit_DIAGNOSTIC.
    std::vector<Txn> reads = {read_member(1, 0),
                              {2, {"41"}, {"response_code", "device_status", "41", "0", "parPVUpperSensorLimit_DIAGNOSTIC"}}};
    std::vector<Txn> writes = {write_member(1, 0)};
    // k runs from 1 to 16, giving transactions 11 to 26; table 20 is added after them as
    // transaction 30.
    for (int k = 1; k <= 16; ++k) {
        reads.push_back(read_member(10 + k, k));
        writes.push_back(write_member(10 + k, k));
    }
    reads.push_back(read_member(30, 20));
    writes.push_back(write_member(30, 20));

    const Strings st = {"response_code", "device_status"};
    // Puts response_code and device_status in front of the given items, the order every reply
    // except the identity one starts with.
    auto with_status = [&](Strings more) {
        Strings s = st;
        s.insert(s.end(), more.begin(), more.end());
        return s;
    };
    // The order here must match host->command_list() exactly, because the test compares the name
    // lists element by element.
    return {
        {"read_member_of_array", 144, 0, reads, {0, 2, 5, 6}},
        {"write_member_of_array", 145, 1, writes, {0, 2, 3, 4, 5, 6, 7}},
        {"read_unique_identifier", 0, 0, {{0, {}, kIdentity}}, {0, 6, 16}},
        {"read_pv", 1, 0, {{0, {}, with_status({"Dummy", "Dummy"})}}, {0, 6, 8, 16}},
        {"read_pv_current_and_percent_range", 2, 0, {{0, {}, with_status({"Dummy", "Dummy"})}}, {0, 6, 8, 16}},
        {"read_dynamic_variables_and_pv_current", 3, 0, {{0, {}, with_status(Strings(9, "Dummy"))}}, {0, 6, 8, 16}},
        {"write_polling_address", 6, 1, {{0, {"polling_address"}, with_status({"polling_address"})}},
         {0, 2, 5, 6, 7, 16}},
        {"read_unique_identifier_with_tag", 11, 2, {{0, {"tag"}, kIdentity}}, {0, 5, 6, 16}},
        {"read_message", 12, 0, {{0, {}, with_status({"message"})}}, {0, 6, 16}},
        {"read_tag_descriptor_date", 13, 0, {{0, {}, with_status({"tag", "descriptor", "date"})}}, {0, 6, 16}},
        {"read_pv_sensor_info", 14, 0, {{0, {}, with_status(Strings(5, "Dummy"))}}, {0, 6, 16}},
        {"read_pv_output_info", 15, 0,
         {{0, {}, with_status({"Dummy", "Dummy", "Dummy", "Dummy", "Dummy", "Dummy", "write_protect",
                               "private_label_distributor"})}},
         {0, 6, 16}},
        {"read_final_assembly_number", 16, 0, {{0, {}, with_status({"final_assembly_number"})}}, {0, 6, 16}},
        {"write_message", 17, 1, {{0, {"message"}, with_status({"message"})}}, {0, 5, 6, 7, 16}},
        {"write_tag_descriptor_date", 18, 1,
         {{0, {"tag", "descriptor", "date"}, with_status({"tag", "descriptor", "date"})}}, {0, 5, 6, 7, 16}},
        {"write_final_assembly_number", 19, 1,
         {{0, {"final_assembly_number"}, with_status({"final_assembly_number"})}}, {0, 5, 6, 7, 16}},
    };
}

TEST(CommandLayout, EveryCommandInWireOrder) {
    auto host = command_host();
    const auto expected = expected_commands();
    Strings names;
    for (const CommandCase& c : expected) names.push_back(c.name);
    // The host must list exactly these commands in this order, with no extras.
    EXPECT_EQ(host->command_list(), names);

    for (const CommandCase& c : expected) {
        SCOPED_TRACE(c.name);
        Ref<Command> cmd = host->command(c.name);
        EXPECT_EQ(cmd->Number(), c.number);
        EXPECT_EQ(cmd->Operation(), c.operation);
        Ref<TransactionList> txns = cmd->Transactions();
        // ASSERT rather than EXPECT, so the loop below never reads past a shorter transaction
        // list.
        ASSERT_EQ(txns->Count(), static_cast<std::int32_t>(c.transactions.size()));
        for (std::size_t i = 0; i < c.transactions.size(); ++i) {
            SCOPED_TRACE("transaction " + std::to_string(c.transactions[i].number));
            Ref<Transaction> t = txns->Item(static_cast<std::int32_t>(i));
            EXPECT_EQ(t->Number(), c.transactions[i].number);
            EXPECT_EQ(describe(t->Request()), c.transactions[i].request);
            EXPECT_EQ(describe(t->Reply()), c.transactions[i].reply);
        }
        std::vector<int> codes;
        Ref<ResponseCodeList> rc = cmd->ResponseCodes();
        // Response code values are collected in list order, so both their order and their
        // duplicates are checked.
        for (std::int32_t i = 0; i < rc->Count(); ++i) codes.push_back(rc->Item(i)->Value());
        EXPECT_EQ(codes, c.codes);
    }
    // With every index variable valid, building all commands must report no error at all.
    EXPECT_EQ(host->errors(), Strings{});
}

TEST(CommandLayout, ResponseCodeTypesAndTexts) {
    struct Code {
        const char* command;
        int value;
        int type;
        const char* description;
    };
    // Each description is one string whose language segments are separated by "|" and compared
    // whole. The two array commands carry a single upper-case text for code 6.
    const Code cases[] = {
        {"read_pv", 0, 0, "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"},
        {"write_polling_address", 2, 3, "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"},
        {"write_member_of_array", 3, 3, "Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"},
        {"write_member_of_array", 4, 3, "Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"},
        {"write_message", 5, 6,
         "Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes empfang"
         "|kt|tadasiku tuusinnsaremasenndesita"},
        {"read_message", 6, 6,
         "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"},
        {"read_member_of_array", 6, 3, "INVALID VALUE SELECTION"},
        {"write_member_of_array", 6, 3, "INVALID VALUE SELECTION"},
        {"write_final_assembly_number", 7, 4,
         "In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|kakikomikinnsi mo-do"},
        {"read_dynamic_variables_and_pv_current", 8, 2,
         "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"},
        {"read_unique_identifier", 16, 4,
         "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"},
    };
    auto host = command_host();
    for (const Code& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " code " + std::to_string(c.value));
        Ref<ResponseCodeList> codes = host->command(c.command)->ResponseCodes();
        Ref<ResponseCode> found;
        // Linear search; if one value appeared twice, the last match would be the one checked.
        for (std::int32_t i = 0; i < codes->Count(); ++i)
            if (codes->Item(i)->Value() == c.value) found = codes->Item(i);
        // Stops this case before a null found is dereferenced.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->Type(), c.type);
        EXPECT_EQ(u8(found->Description()), c.description);
        // No response code here carries help text: Help must equal an empty Str().
        EXPECT_EQ(found->Help(), Str());
    }
}

// The element is bound with the index variable's value at computation time.
TEST(CommandLayout, IndexedElementFollowsIndexValueAtComputation) {
    auto host = command_host();
    // The command is computed again on every call, so the reply reflects the index value at that
    // moment, not a cached layout.
    auto last_reply_item = [&] {
        Ref<DataItemList> reply = host->command("read_member_of_array")->Transactions()->Item(0)->Reply();
        return describe(*reply->Item(reply->Count() - 1));
    };
    // With the initial index 113 the last reply item is table 0's zero adjustment.
    EXPECT_EQ(last_reply_item(), "parZeroAdjust");
    host->set_value("varIdx", Variant::i4(121));  // code 79
    EXPECT_EQ(last_reply_item(), "parProtectCode_DEVICE");
}

// A plain item gets its kind before its reference; an index item then its two qualifiers; a looked-up
// item resolves first and is filled after.
TEST(CommandLayout, HostCallOrderOfTheFirstTransaction) {
    // Log lines of a plain reference item: kind 1, the reference's Init, the Ref, a zero mask,
    // then its Add to the list.
    const auto plain = [](const std::string& name) {
        return Strings{"DataItem.Kind(1)", "ItemRef.Init(\"" + name + "\", 0)",
                       "DataItem.Ref(ref(\"" + name + "\",0))", "DataItem.Mask(0)", "DataItemList.Add(obj, 1, 0)"};
    };
    const auto join = [](std::initializer_list<Strings> parts) {
        Strings all;
        for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* command;
        Strings head;
    };
    // In write_polling_address the reply items are logged as polling_address, device_status,
    // response_code, the reverse of wire order. In read_member_of_array the index item also logs
    // Index(-1) and Info(-1), and the reply first looks up arrVarParams and reads varIdx before it
    // adds any item.
    const Case cases[] = {
        {"write_polling_address",
         join({{"Command.Number(6)", "Command.Operation(1)", "Command.Transactions()", "Transaction.Number(0)",
                "Transaction.Request(obj)"},
               plain("polling_address"),
               {"Transaction.Reply(obj)"},
               plain("polling_address"),
               plain("device_status"),
               plain("response_code"),
               {"TransactionList.Add(obj)", "Command.ResponseCodes(obj)", "ResponseCode.Value(0)",
                "ResponseCode.Type(0)"}})},
        {"read_member_of_array",
         {"Command.Number(144)", "Command.Operation(0)", "Command.Transactions()", "Transaction.Number(1)",
          "Transaction.Request(obj)", "DataItem.Kind(1)", "ItemRef.Init(\"varIdx\", 0)",
          "DataItem.Ref(ref(\"varIdx\",0))", "DataItem.Mask(0)", "DataItem.Index(-1)", "DataItem.Info(-1)",
          "DataItemList.Add(obj, 1, 0)", "Transaction.Reply(obj)", "ItemRef.Init(\"arrVarParams\", 8)",
          "Kernel.GetArray(ref(\"arrVarParams\",8))", "ItemRef.Init(\"varIdx\", 0)",
          "Kernel.GetVariable(ref(\"varIdx\",0))", "Variable.Value()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh host for each case, so the log holds only this command's calls.
        auto host = command_host();
        // Logging is switched on after setup, so the registrations and set_value calls made by
        // command_host are not in the log.
        host->log().enable(true);
        host->command(c.command);
        const Strings& log = host->log().entries();
        // Makes sure the log has at least as many lines as the expected head; only that prefix is
        // compared, and later calls are free.
        ASSERT_GE(log.size(), c.head.size());
        EXPECT_EQ(Strings(log.begin(), log.begin() + static_cast<long>(c.head.size())), c.head);
    }
}

TEST(CommandLayout, UnknownNameLeavesObjectUntouched) {
    auto host = command_host();
    Ref<Command> obj = host->factory()->NewCommand();
    // "Read_pv" differs from a known name only in case, so the look-up must treat it as unknown.
    Ref<Command> out = host->model().ComputeCmdAttrs(host->kernel(), host->component_model(), u"Read_pv", obj);
    // An unknown name returns the caller's object itself, with no number set, no transactions and
    // no error report.
    EXPECT_EQ(out.get(), obj.get());
    EXPECT_FALSE(obj->HasNumber());
    EXPECT_EQ(obj->Transactions()->Count(), 0);
    EXPECT_EQ(host->errors(), Strings{});
}

// ---------------------------------------------------------------- look-up failures

TEST(CommandLookupFailure, MissingParameterElementReportsOnceAndKeepsTheItem) {
    struct Case {
        const char* command;
        bool in_request;
        std::size_t position;
        const char* text;
    };
    // position is the index of the unresolved item: item 4 of the read reply, after the index echo
    // and the 0, and item 2 of the write request, after the index and 251.
    const Case cases[] = {
        {"read_member_of_array", false, 4, "11/ba/0401/Communication: 178, 37: reference evaluates to Nothing"},
        {"write_member_of_array", true, 2, "11/ba/0401/Communication: 241, 37: reference evaluates to Nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto host = command_host();
        host->set_value("varIdx", Variant::i4(3));  // codes 03 to 06 do not exist
        Ref<Transaction> t = host->command(c.command)->Transactions()->Item(0);
        Strings items = describe(c.in_request ? t->Request() : t->Reply());
        // The unresolved item is kept as the last entry rather than dropped, so the list still has
        // position + 1 items.
        ASSERT_EQ(items.size(), c.position + 1);
        EXPECT_EQ(items[c.position], "-");
        // The failure is reported exactly once, with its place in the module's source.
        EXPECT_EQ(host->errors(), Strings{c.text});
    }
}

TEST(CommandLookupFailure, PerElementTableTextsNameTheirPosition) {
    auto host = command_host();
    // Tables 1 and 20 both select a missing code, so each command reports two failures and four
    // reports are expected in all.
    host->set_value("varIdx1", Variant::i4(0));
    host->set_value("varIdx20", Variant::i4(0));
    host->command("read_member_of_array");
    host->command("write_member_of_array");
    // Items are built last to first; per command the transactions come in ascending order.
    EXPECT_EQ(host->errors(), (Strings{"11/ba/0401/Communication: 195,130: reference evaluates to Nothing",
                                       "11/ba/0401/Communication: 211,133: reference evaluates to Nothing",
                                       "11/ba/0401/Communication: 249, 80: reference evaluates to Nothing",
                                       "11/ba/0401/Communication: 265, 82: reference evaluates to Nothing"}));
}

// Breaks the dynamic-variable path in one of three ways and counts the reports of read_pv.
enum class Break { NoElement, NoMember, MemberIsMethod };

// NoElement empties dynamic_variables and returns at once. The other two replace pv's members with
// an empty list, or with DIGITAL_UNITS and DIGITAL_VALUE pointing to a method.
void break_dynamic_variables(Host& host, Break how) {
    HostFactory& f = *host.factory();
    if (how == Break::NoElement) {
        host.array("dynamic_variables")->SetElements(f.NewArrayElementList().get());
        return;
    }
    Ref<MemberList> members = f.NewMemberList();
    if (how == Break::MemberIsMethod) {
        Ref<ItemRef> method_ref = f.NewItemRef();
        method_ref->Init(u"probe_method", static_cast<std::int32_t>(ItemKind::Method));
        Ref<Method> method = f.NewMethod();
        method->SetRef(method_ref.get());
        host.register_item(method.get());
        // Both members share the one method reference registered above, so each resolves to an
        // item that is not a variable.
        for (const char16_t* name : {u"DIGITAL_UNITS", u"DIGITAL_VALUE"}) {
            Ref<Member> m = f.NewMember();
            m->SetName(name);
            m->SetRef(method_ref.get());
            members->Add(m.get());
        }
    }
    host.collection("pv")->SetMembers(members.get());
}

TEST(CommandLookupFailure, DynamicVariableReportCounts) {
    const std::string units = R"(00\\02\\0501\\UNIV5: 668, 94: )";
    const std::string value = R"(00\\02\\0501\\UNIV5: 668,132: )";
    const std::string nothing = "reference evaluates to Nothing";
    const std::string not_var = "reference must evaluate to variable";
    struct Case {
        Break how;
        Strings reports;  // the reply is built last to first
    };
    // A missing element is reported twice per item, value first; a missing member or a method
    // member is reported once per item.
    const Case cases[] = {
        {Break::NoElement, {value + nothing, value + nothing, units + nothing, units + nothing}},
        {Break::NoMember, {value + nothing, units + nothing}},
        {Break::MemberIsMethod, {value + not_var, units + not_var}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        auto host = command_host();
        break_dynamic_variables(*host, c.how);
        Ref<DataItemList> reply = host->command("read_pv")->Transactions()->Item(0)->Reply();
        // Whatever the break, both value slots stay in the reply as unresolved items.
        EXPECT_EQ(describe(reply), (Strings{"response_code", "device_status", "-", "-"}));
        EXPECT_EQ(host->errors(), c.reports);
    }
}

TEST(CommandLookupFailure, CommandThreeReportsEveryMissingElementTwice) {
    auto host = command_host();
    break_dynamic_variables(*host, Break::NoElement);
    Ref<DataItemList> reply = host->command("read_dynamic_variables_and_pv_current")->Transactions()->Item(0)->Reply();
    // Eleven items: the two status items plus nine dynamic-variable slots.
    EXPECT_EQ(reply->Count(), 11);
    const Strings& errors = host->errors();
    // Eighteen reports: each of the nine slots is reported twice. The first and last reports are
    // checked by their source positions.
    ASSERT_EQ(errors.size(), 18u);
    EXPECT_EQ(errors.front(), R"(00\\02\\0501\\UNIV5: 725,104: reference evaluates to Nothing)");
    EXPECT_EQ(errors.back(), R"(00\\02\\0501\\UNIV5: 721, 64: reference evaluates to Nothing)");
}

}  // namespace
