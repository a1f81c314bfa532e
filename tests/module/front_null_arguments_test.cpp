// Every operation of the data-model front with a null argument it needs: the call fails with a
// host error naming the operation and the argument, and the host process lives on. Operations that
// need nothing (the empty tables, the compiler attributes) still succeed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/linked_host.h"

namespace {

using namespace ddc::host;

// One row of the table: the operation name expected in the error's source and message, the
// argument name expected in the message, and a closure that makes the call with that one argument
// left null.
struct NullArgumentCase {
    std::string operation;
    std::string missing;  // empty: the call succeeds
    std::function<void()> call;
};

// Every closure captures host objects by reference, so all rows must run inside this test body
// while host and list are still alive.
TEST(FrontNullArguments, EveryOperationFailsCleanlyOnANullArgumentItNeeds) {
    auto host = ddc::test::linked_host();
    IDDDataModel& m = host->model();
    Kernel* k = host->kernel();
    ComponentModel* cm = host->component_model();
    HostFactory& f = *host->factory();
    // This one list is passed as every non-null ItemRefList argument, which is why the closing
    // Count check covers all rows at once.
    Ref<ItemRefList> list = f.NewItemRefList();
    ItemRefList* l = list.get();

    // Rows with an empty missing name must return normally even with null arguments:
    // InitEditDisplays with three nulls, and the two Compute operations with a null Kernel and
    // ComponentModel, which must hand back an empty reference.
    std::vector<NullArgumentCase> cases = {
        {"GetCompilerAttrs", "", [&] { EXPECT_TRUE(m.GetCompilerAttrs()); }},
        {"InitVariables", "ComponentModel", [&] { m.InitVariables(nullptr, l, l); }},
        {"InitCommands", "ComponentModel", [&] { m.InitCommands(nullptr, l, l); }},
        {"InitCommands", "CommandList", [&] { m.InitCommands(cm, nullptr, l); }},
        {"InitCollections", "ComponentModel", [&] { m.InitCollections(nullptr, l, l); }},
        {"InitMenus", "ComponentModel", [&] { m.InitMenus(nullptr, l, l); }},
        {"InitEditDisplays", "", [&] { m.InitEditDisplays(nullptr, nullptr, nullptr); }},
        {"InitMethods", "ComponentModel", [&] { m.InitMethods(nullptr, l, l); }},
        {"InitRelations", "ComponentModel", [&] { m.InitRelations(nullptr, l, l); }},
        {"InitRelations", "RelationList", [&] { m.InitRelations(cm, l, nullptr); }},
        {"InitArrays", "ComponentModel", [&] { m.InitArrays(nullptr, l, l); }},
        {"ComputeEditDisplayAttrs", "", [&] {
             // none is an empty Ref<Unknown>, and the call is expected to return it empty as well.
             Ref<Unknown> none;
             EXPECT_FALSE(m.ComputeEditDisplayAttrs(nullptr, nullptr, u"x", none));
         }},
        {"ComputeWriteAsOneSpecifier", "", [&] {
             Ref<Unknown> none;
             EXPECT_FALSE(m.ComputeWriteAsOneSpecifier(nullptr, nullptr, u"x", none));
         }},
    };

    // The Compute operations that run a builder need the Kernel, the ComponentModel and Obj, for
    // known and unknown names alike.
    const auto compute = [&](std::string op, auto make_obj, auto run) {
        // Each compute(...) call adds three rows, one per argument left null; ComputeVarAttrs is
        // added twice, once with the known name "tag" and once with an unknown name, so both paths
        // must reject the nulls.
        for (const char* missing : {"Kernel", "ComponentModel", "Obj"}) {
            // missing, make_obj, run, k and cm are copied into the closure and f is taken by
            // reference; copying missing matters because the loop variable is gone by the time the
            // row runs.
            cases.push_back({op, missing, [=, &f] {
                                 // The object is made when the row runs, not when it is built, so
                                 // each row gets its own fresh object and only the Obj row nulls
                                 // it.
                                 auto obj = make_obj(f);
                                 if (std::string(missing) == "Obj") obj = nullptr;
                                 // Exactly one of Kernel, ComponentModel and Obj is null per row;
                                 // the other two are the host's real objects, so the message must
                                 // name the null one.
                                 run(std::string(missing) == "Kernel" ? nullptr : k,
                                     std::string(missing) == "ComponentModel" ? nullptr : cm, obj);
                             }});
        }
    };
    const auto variable = [](HostFactory& f) { return f.NewVariable(); };
    const auto method = [](HostFactory& f) { return f.NewMethod(); };
    compute("ComputeArrayAttrs", [](HostFactory& f) { return f.NewItemArray(); },
            [&](Kernel* k, ComponentModel* cm, Ref<ItemArray>& o) { m.ComputeArrayAttrs(k, cm, u"arrVarParams", o); });
    compute("ComputeCmdAttrs", [](HostFactory& f) { return f.NewCommand(); },
            [&](Kernel* k, ComponentModel* cm, Ref<Command>& o) { m.ComputeCmdAttrs(k, cm, u"read_pv", o); });
    compute("ComputeCollectionAttrs", [](HostFactory& f) { return f.NewItemCollection(); },
            [&](Kernel* k, ComponentModel* cm, Ref<ItemCollection>& o) { m.ComputeCollectionAttrs(k, cm, u"pv", o); });
    compute("ComputeMenuAttrs", [](HostFactory& f) { return f.NewMenu(); },
            [&](Kernel* k, ComponentModel* cm, Ref<Menu>& o) { m.ComputeMenuAttrs(k, cm, u"Main_MENU", o); });
    compute("ComputeMethodAttrs", method,
            [&](Kernel* k, ComponentModel* cm, Ref<Method>& o) { m.ComputeMethodAttrs(k, cm, u"invokeRefresh", o); });
    compute("ComputeRefreshSpecifier", [](HostFactory& f) { return f.NewRefreshRelation(); },
            [&](Kernel* k, ComponentModel* cm, Ref<RefreshRelation>& o) {
                m.ComputeRefreshSpecifier(k, cm, u"parBottomPoint_REFRESH", o);
            });
    compute("ComputeUnitSpecifier", [](HostFactory& f) { return f.NewUnitRelation(); },
            [&](Kernel* k, ComponentModel* cm, Ref<UnitRelation>& o) {
                m.ComputeUnitSpecifier(k, cm, u"parTemperatureUnit_UNIT", o);
            });
    compute("ComputeVarAttrs", variable,
            [&](Kernel* k, ComponentModel* cm, Ref<Variable>& o) { m.ComputeVarAttrs(k, cm, u"tag", o); });
    compute("ComputeVarAttrs", variable,
            [&](Kernel* k, ComponentModel* cm, Ref<Variable>& o) { m.ComputeVarAttrs(k, cm, u"no_such_item", o); });
    // ExecuteMethodBody takes a Ref<Unknown>, so the new Method is rewrapped as Unknown from its
    // raw pointer.
    compute("ExecuteMethodBody", [](HostFactory& f) { return Ref<Unknown>(f.NewMethod().get()); },
            [&](Kernel* k, ComponentModel* cm, Ref<Unknown>& o) {
                // Only the thrown error is checked here; what the call does to in_abort is not.
                Bool16 in_abort = kFalse;
                m.ExecuteMethodBody(k, cm, u"invokeRefresh", o, in_abort);
            });
    compute("ComputeMethodValidity", method,
            [&](Kernel* k, ComponentModel* cm, Ref<Method>& o) {
                m.ComputeMethodValidity(k, cm, u"invokeRefresh", o);
            });
    compute("ComputeVarType", variable,
            [&](Kernel* k, ComponentModel* cm, Ref<Variable>& o) { m.ComputeVarType(k, cm, u"tag", o); });
    compute("ComputeVarValidity", variable,
            [&](Kernel* k, ComponentModel* cm, Ref<Variable>& o) { m.ComputeVarValidity(k, cm, u"tag", o); });

    // Each row runs under a trace of its operation and missing argument, so a failure names the
    // row.
    for (const NullArgumentCase& c : cases) {
        SCOPED_TRACE(c.operation + " without " + (c.missing.empty() ? "anything" : c.missing));
        if (c.missing.empty()) {
            EXPECT_NO_THROW(c.call());
            continue;
        }
        // A call that returns normally is a failure; an exception of any type other than HostError
        // is not caught here and fails the whole test.
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const HostError& e) {
            EXPECT_EQ(e.code(), kErrPointer);
            // For example, the InitCommands row with CommandList null expects source
            // "DDDataModel.InitCommands" and message "InitCommands: CommandList is null".
            EXPECT_EQ(e.source(), "DDDataModel." + c.operation);
            EXPECT_EQ(std::string(e.what()), c.operation + ": " + c.missing + " is null");
        }
    }
    // Nothing half-done: a failed InitCommands appended nothing.
    EXPECT_EQ(list->Count(), 0);
}

}  // namespace
