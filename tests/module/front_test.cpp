// The data-model front: registration, the three dispatch rules, and what unknown names leave alone.
#include <gtest/gtest.h>

#include "support/linked_host.h"

namespace {

using namespace ddc::host;
using ddc::runtime::ReferenceHost;

// Each test gets a fresh linked host; the members after it are read from host during construction,
// so host must stay declared first.
class Front : public ::testing::Test {
protected:
    std::unique_ptr<ReferenceHost> host = ddc::test::linked_host();
    IDDDataModel& model = host->model();
    Kernel* k = host->kernel();
    ComponentModel* cm = host->component_model();
};

// Two calls must give two distinct empty collections, and adding to one leaves the other at zero,
// so callers never share state through it.
TEST_F(Front, CompilerAttrsAreANewEmptyCollectionEachTime) {
    Ref<KeyedCollection> a = model.GetCompilerAttrs(), b = model.GetCompilerAttrs();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Count(), 0);
    a->Add(u"x", Variant::i2(1));
    EXPECT_EQ(b->Count(), 0);
}

TEST_F(Front, RegistrationCountsAndLists) {
    // Exact registered counts per kind; edit displays register none, which fits InitEditDisplays
    // logging no calls below.
    EXPECT_EQ(host->registered(ItemKind::Variable).size(), 235u);
    EXPECT_EQ(host->registered(ItemKind::Command).size(), 16u);
    EXPECT_EQ(host->registered(ItemKind::Menu).size(), 51u);
    EXPECT_EQ(host->registered(ItemKind::EditDisplay).size(), 0u);
    EXPECT_EQ(host->registered(ItemKind::Method).size(), 50u);
    EXPECT_EQ(host->registered(ItemKind::ItemArray).size(), 20u);
    EXPECT_EQ(host->registered(ItemKind::Collection).size(), 22u);
    // The command list equals the registered commands in the same order, and the relation list
    // puts the two unit relations before the refresh relation, the order InitRelations appends in.
    EXPECT_EQ(host->command_list(), host->registered(ItemKind::Command));
    EXPECT_EQ(host->relation_list(),
              (std::vector<std::string>{"parTemperatureUnit_UNIT", "parDistanceUnit_UNIT", "parBottomPoint_REFRESH"}));
    EXPECT_EQ(host->registered(ItemKind::UnitRelation).size(), 2u);
    EXPECT_EQ(host->registered(ItemKind::RefreshRelation).size(), 1u);
}

// Logging is on only around the two Init calls, so the log holds just their host calls.
TEST_F(Front, InitRelationsAppendsInOrderAndBindsWithZeroes) {
    Ref<ItemRefList> commands = host->factory()->NewItemRefList(), relations = host->factory()->NewItemRefList();
    host->log().enable(true);
    model.InitRelations(cm, commands.get(), relations.get());
    model.InitEditDisplays(cm, commands.get(), relations.get());
    host->log().enable(false);
    EXPECT_EQ(commands->Count(), 0);
    ASSERT_EQ(relations->Count(), 3);
    EXPECT_EQ(relations->Item(0)->Name(), u"parTemperatureUnit_UNIT");
    // A unit relation gets kind 6 and the refresh relation at index 2 gets kind 5; the same number
    // appears in the ItemRef.Init and SetRef log entries.
    EXPECT_EQ(relations->Item(0)->Kind(), 6);
    EXPECT_EQ(relations->Item(2)->Kind(), 5);
    const auto& log = host->log().entries();
    const std::vector<std::string> first{
        "ItemRef.Init(\"parTemperatureUnit_UNIT\", 6)", "ItemRefList.Add(ref(\"parTemperatureUnit_UNIT\",6))",
        "UnitRelation.SetRef(ref(\"parTemperatureUnit_UNIT\",6), 0, 0)", "ItemRegistry.Register(obj)"};
    // The first four entries show the sequence for one relation: make the reference, append it,
    // bind it to the unit relation with two zeroes, then register the object; 3 relations times 4
    // gives 12.
    ASSERT_GE(log.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), first);
    EXPECT_EQ(log.size(), 12u);  // four calls per relation, nothing for edit displays
}

TEST_F(Front, InitCommandsAppendsSixteenToTheCommandList) {
    Ref<ItemRefList> commands = host->factory()->NewItemRefList(), relations = host->factory()->NewItemRefList();
    model.InitCommands(cm, commands.get(), relations.get());
    EXPECT_EQ(commands->Count(), 16);
    EXPECT_EQ(relations->Count(), 0);
}

// A name that is not exactly a table name of the operation's own kind runs no builder.
TEST_F(Front, UnknownNamesLeaveObjUntouched) {
    // Near misses of the known variable "tag" (case changes, a leading or trailing blank, a
    // non-ASCII suffix), the empty name and a name of another kind must all count as unknown.
    const std::vector<Str> names{u"Tag", u" tag", u"tag ", u"", u"TAG", u"parBottomPoint_REFRESH",
                                 u"tag\u00e9"};
    for (const Str& n : names) {
        SCOPED_TRACE(u8(n));
        Ref<Variable> v = host->factory()->NewVariable();
        Ref<Variable> before = v;
        host->log().enable(true);
        // The log is cleared per name so each pass sees only its own calls; an empty log proves no
        // builder and no host call ran.
        host->log().clear();
        Ref<Variable> out = model.ComputeVarAttrs(k, cm, n, v);
        Bool16 valid = model.ComputeVarValidity(k, cm, n, v);
        host->log().enable(false);
        EXPECT_EQ(out.get(), before.get());
        EXPECT_EQ(v.get(), before.get());
        EXPECT_FALSE(v->HasLabel());
        EXPECT_FALSE(v->HasValid());
        EXPECT_EQ(valid, kTrue);  // the object's own (default) validity
        EXPECT_TRUE(host->log().entries().empty());
    }
}

TEST_F(Front, ValidityOfAnUnknownNameIsTheObjectsOwn) {
    Ref<Variable> v = host->factory()->NewVariable();
    v->SetValid(kFalse);
    EXPECT_EQ(model.ComputeVarValidity(k, cm, u"no_such_variable", v), kFalse);
    Ref<Method> m = host->factory()->NewMethod();
    m->SetValid(kFalse);
    EXPECT_EQ(model.ComputeMethodValidity(k, cm, u"no_such_method", m), kFalse);
}

// The same refresh-relation name is ignored by ComputeUnitSpecifier but fills the watch list
// through ComputeRefreshSpecifier, so lookup is per kind, not by name alone.
TEST_F(Front, KindsNeverCross) {
    Ref<UnitRelation> unit = host->factory()->NewUnitRelation();
    model.ComputeUnitSpecifier(k, cm, u"parBottomPoint_REFRESH", unit);
    EXPECT_FALSE(unit->UnitVariable());
    EXPECT_EQ(unit->Variables()->Count(), 0);

    Ref<RefreshRelation> refresh = host->factory()->NewRefreshRelation();
    model.ComputeRefreshSpecifier(k, cm, u"parBottomPoint_REFRESH", refresh);
    EXPECT_GT(refresh->WatchList()->Count(), 0);

    Ref<Menu> menu = host->factory()->NewMenu();
    model.ComputeMenuAttrs(k, cm, u"tag", menu);  // a variable name asked of the menus
    EXPECT_FALSE(menu->HasLabel());
}

TEST_F(Front, EditDisplaysAndWriteAsOneReturnObjUnchanged) {
    // The names cover a variable, a menu and the empty name; both operations must return the very
    // object passed in and leave the caller's reference pointing at it.
    for (const Str& n : {Str(u"tag"), Str(u"Main_MENU"), Str(u"")}) {
        Ref<Unknown> obj(host->factory()->NewVariable().get());
        Unknown* before = obj.get();
        EXPECT_EQ(model.ComputeEditDisplayAttrs(k, cm, n, obj).get(), before);
        EXPECT_EQ(model.ComputeWriteAsOneSpecifier(k, cm, n, obj).get(), before);
        EXPECT_EQ(obj.get(), before);
    }
}

// Comparing host-call logs on two separate objects shows ComputeVarType makes the same builder
// calls as ComputeVarAttrs for each name; the non-empty check rules out both doing nothing.
TEST_F(Front, VarTypeGivesTheSameAttributesAsVarAttrs) {
    for (const char* name : {"tag", "parTemperatureUnit", "device_status", "parZeroAdjust_3"}) {
        SCOPED_TRACE(name);
        Ref<Variable> a = host->factory()->NewVariable(), b = host->factory()->NewVariable();
        host->log().enable(true);
        host->log().clear();
        model.ComputeVarAttrs(k, cm, ddc::host::u16(name), a);
        auto first = host->log().entries();
        host->log().clear();
        model.ComputeVarType(k, cm, ddc::host::u16(name), b);
        host->log().enable(false);
        EXPECT_EQ(first, host->log().entries());
        EXPECT_FALSE(first.empty());
    }
}

TEST_F(Front, UnknownMethodTouchesNothingAndKeepsInAbort) {
    host->log().enable(true);
    // Bool16{5} checks that a value other than kFalse or kTrue is kept as is, not normalised.
    for (Bool16 start : {kFalse, kTrue, Bool16{5}}) {
        Bool16 in_abort = start;
        Ref<Unknown> obj(host->factory()->NewMethod().get());
        // "Invokerefresh" differs from the known "invokeRefresh" only in case, so it is unknown
        // and runs nothing.
        model.ExecuteMethodBody(k, cm, u"Invokerefresh", obj, in_abort);
        EXPECT_EQ(in_abort, start);
    }
    host->log().enable(false);
    EXPECT_TRUE(host->log().entries().empty());  // not even GetMethodContext
}

}  // namespace
