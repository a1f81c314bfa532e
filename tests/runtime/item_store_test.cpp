// The item store on its own, over a module that only records which builder ran on which object:
// each kind computed by its own builder, once until asked again, and a builder's look-ups.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/item_store.h"
#include "runtime/objects.h"

namespace ddc::runtime {
namespace {

struct Build {
    std::string builder, name;
    const Item* object;
    bool logged;  // the call log was on while it ran
    bool operator==(const Build&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Build& b) {
    return os << b.builder << '(' << b.name << (b.logged ? ", logged)" : ")");
}

// Records every builder call; `reach` runs inside the builders (a builder's own look-ups).
class RecordingModel final : public IDDDataModel {
public:
    explicit RecordingModel(CallLog& log) : log_(log) {}
    std::vector<Build> builds;
    std::function<void(const std::string& name)> reach;

    Ref<ItemArray> ComputeArrayAttrs(Kernel*, ComponentModel*, const Str& n, Ref<ItemArray>& o) override { return ran("array", n, o); }
    Ref<Command> ComputeCmdAttrs(Kernel*, ComponentModel*, const Str& n, Ref<Command>& o) override { return ran("command", n, o); }
    Ref<ItemCollection> ComputeCollectionAttrs(Kernel*, ComponentModel*, const Str& n, Ref<ItemCollection>& o) override {
        return ran("collection", n, o);
    }
    Ref<Unknown> ComputeEditDisplayAttrs(Kernel*, ComponentModel*, const Str& n, Ref<Unknown>& o) override {
        return ran("edit display", n, o);
    }
    Ref<Menu> ComputeMenuAttrs(Kernel*, ComponentModel*, const Str& n, Ref<Menu>& o) override { return ran("menu", n, o); }
    Ref<Method> ComputeMethodAttrs(Kernel*, ComponentModel*, const Str& n, Ref<Method>& o) override { return ran("method", n, o); }
    Ref<RefreshRelation> ComputeRefreshSpecifier(Kernel*, ComponentModel*, const Str& n, Ref<RefreshRelation>& o) override {
        return ran("refresh relation", n, o);
    }
    Ref<UnitRelation> ComputeUnitSpecifier(Kernel*, ComponentModel*, const Str& n, Ref<UnitRelation>& o) override {
        return ran("unit relation", n, o);
    }
    Ref<Variable> ComputeVarAttrs(Kernel*, ComponentModel*, const Str& n, Ref<Variable>& o) override { return ran("variable", n, o); }
    Ref<Unknown> ComputeWriteAsOneSpecifier(Kernel*, ComponentModel*, const Str& n, Ref<Unknown>& o) override {
        return ran("write-as-one relation", n, o);
    }

    Ref<KeyedCollection> GetCompilerAttrs() override { return nullptr; }
    void InitVariables(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitCommands(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitCollections(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitMenus(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitEditDisplays(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitMethods(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitRelations(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitArrays(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void ExecuteMethodBody(Kernel*, ComponentModel*, const Str&, Ref<Unknown>&, Bool16&) override {}
    Bool16 ComputeMethodValidity(Kernel*, ComponentModel*, const Str&, Ref<Method>&) override { return kTrue; }
    Ref<Variable> ComputeVarType(Kernel*, ComponentModel*, const Str&, Ref<Variable>&) override { return nullptr; }
    Bool16 ComputeVarValidity(Kernel*, ComponentModel*, const Str&, Ref<Variable>&) override { return kTrue; }

private:
    template <class T>
    Ref<T> ran(const char* builder, const Str& name, Ref<T>& obj) {
        builds.push_back({builder, u8(name), dynamic_cast<const Item*>(obj.get()), log_.enabled()});
        if (reach) reach(u8(name));
        return obj;
    }
    CallLog& log_;
};

// An object of `kind` named `name`, as the module would register it.
Ref<Item> make_item(HostState* st, ItemKind kind, const std::string& name) {
    Ref<ItemRef> ref(new ItemRefImpl(st));
    ref->Init(u16(name), static_cast<std::int32_t>(kind));
    switch (kind) {
        case ItemKind::Variable: { Ref<Variable> v(new VariableImpl(st)); v->SetRef(ref.get()); return Ref<Item>(v.get()); }
        case ItemKind::Command: { Ref<Command> c(new CommandImpl(st)); c->SetRef(ref.get(), 0, 0); return Ref<Item>(c.get()); }
        case ItemKind::Menu: { Ref<Menu> m(new MenuImpl(st)); m->SetRef(ref.get()); return Ref<Item>(m.get()); }
        case ItemKind::ItemArray: { Ref<ItemArray> a(new ItemArrayImpl(st)); a->SetRef(ref.get()); return Ref<Item>(a.get()); }
        case ItemKind::Collection: {
            Ref<ItemCollection> c(new ItemCollectionImpl(st));
            c->SetRef(ref.get());
            return Ref<Item>(c.get());
        }
        case ItemKind::UnitRelation: {
            Ref<UnitRelation> r(new UnitRelationImpl(st));
            r->SetRef(ref.get(), 0, 0);
            return Ref<Item>(r.get());
        }
        case ItemKind::RefreshRelation: {
            Ref<RefreshRelation> r(new RefreshRelationImpl(st));
            r->SetRef(ref.get(), 0, 0);
            return Ref<Item>(r.get());
        }
        case ItemKind::Method:
        case ItemKind::EditDisplay:
        case ItemKind::WriteAsOneRelation: break;
    }
    // A method object carries the other kinds' names (the host has no objects of their own for them).
    Ref<Method> m(new MethodImpl(st));
    m->SetRef(ref.get());
    return Ref<Item>(m.get());
}

struct Fixture {
    HostState st;
    RecordingModel* model = new RecordingModel(st.log);
    Ref<IDDDataModel> model_ref{model};
    ItemStore store{st.log};
    Fixture() {
        st.log.enable(true);
        store.bind(model, nullptr, nullptr);
    }
    Item* add(ItemKind kind, const std::string& name) {
        Ref<Item> item = make_item(&st, kind, name);
        store.add(item.get());
        return item.get();
    }
};

TEST(ItemStore, EachKindIsComputedByItsOwnBuilderOnceUntilAskedAgain) {
    struct Case {
        ItemKind kind;
        std::string word;  // the builder's, and how messages name the kind
        bool built;        // the host computes nothing for the kinds it only registers
    };
    const Case cases[] = {
        {ItemKind::Variable, "variable", true},
        {ItemKind::Command, "command", true},
        {ItemKind::Menu, "menu", true},
        {ItemKind::EditDisplay, "edit display", false},
        {ItemKind::Method, "method", true},
        {ItemKind::RefreshRelation, "refresh relation", true},
        {ItemKind::UnitRelation, "unit relation", true},
        {ItemKind::WriteAsOneRelation, "write-as-one relation", false},
        {ItemKind::ItemArray, "array", true},
        {ItemKind::Collection, "collection", true},
    };
    Fixture f;
    // One item of every kind under one name: each kind is a name space of its own.
    for (const Case& c : cases) f.add(c.kind, "x");
    auto built_once = [&](const Case& c) {
        return c.built ? std::vector<Build>{{c.word, "x", f.store.find("x", c.kind), true}} : std::vector<Build>{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        f.model->builds.clear();
        Item* item = f.store.find("x", c.kind);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(f.store.registered(c.kind), std::vector<std::string>{"x"});
        EXPECT_EQ(item_kind_name(c.kind), c.word);

        EXPECT_EQ(f.store.get("x", c.kind), item);
        EXPECT_EQ(f.store.get("x", c.kind), item);
        f.store.ensure_computed(item, c.kind);
        EXPECT_EQ(f.model->builds, built_once(c));

        f.model->builds.clear();
        EXPECT_EQ(f.store.recompute("x", c.kind), item);
        EXPECT_EQ(f.model->builds, built_once(c));

        try {
            f.store.get("y", c.kind);
            ADD_FAILURE() << "no error for an unregistered name";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find("no " + c.word + " named y"), std::string::npos) << e.what();
        }
    }
    // Every item computed now: forgetting one kind leaves the others computed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        f.model->builds.clear();
        f.store.forget_computed(c.kind);
        for (const Case& other : cases) f.store.get("x", other.kind);
        EXPECT_EQ(f.model->builds, built_once(c));
    }
    EXPECT_EQ(item_kind_name(static_cast<ItemKind>(10)), "item");
    EXPECT_THROW(f.store.add(make_item(&f.st, static_cast<ItemKind>(10), "z").get()), HostError);
}

// A builder's look-up computes the item it reaches (with the log paused, as that is the host's own
// work), and an item reaching back to itself is not built again inside its own build.
TEST(ItemStore, ABuilderReachesOtherItemsOnceAndNeverItself) {
    Fixture f;
    Item* a = f.add(ItemKind::Variable, "a");
    Item* b = f.add(ItemKind::Variable, "b");
    Item* menu = f.add(ItemKind::Menu, "b");
    f.model->reach = [&](const std::string& name) {
        if (name != "a") return;
        f.store.ensure_computed(a, ItemKind::Variable);
        f.store.ensure_computed(b, ItemKind::Variable);
        f.store.ensure_computed(b, ItemKind::Variable);
        f.store.ensure_computed(menu, ItemKind::Variable);  // not a variable: left alone
    };
    f.store.get("a", ItemKind::Variable);
    EXPECT_EQ(f.model->builds, (std::vector<Build>{{"variable", "a", a, true}, {"variable", "b", b, false}}));
    EXPECT_TRUE(f.st.log.enabled());
    f.model->builds.clear();
    f.store.get("b", ItemKind::Variable);
    EXPECT_TRUE(f.model->builds.empty());
}

TEST(ItemStore, FreshObjectsTakeTheirNamesPlace) {
    Fixture f;
    Item* old = f.add(ItemKind::Command, "c");
    const Ref<Item> keep_old(old);
    f.add(ItemKind::Command, "d");

    // Rebuilt: the fresh object is computed and found; the old one is no longer the store's.
    Ref<Item> fresh;
    Item* got = f.store.rebuild("c", ItemKind::Command, [&] { return fresh = make_item(&f.st, ItemKind::Command, "c"); });
    EXPECT_EQ(got, fresh.get());
    EXPECT_EQ(f.store.find("c", ItemKind::Command), fresh.get());
    EXPECT_EQ(f.model->builds, (std::vector<Build>{{"command", "c", fresh.get(), true}}));
    f.model->builds.clear();
    f.store.forget_computed(ItemKind::Command);
    f.store.ensure_computed(old, ItemKind::Command);
    EXPECT_TRUE(f.model->builds.empty());

    // Registered again (a second Init): the name keeps its place, the new object is computed anew.
    Item* again = f.add(ItemKind::Command, "c");
    EXPECT_EQ(f.store.registered(ItemKind::Command), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(f.store.get("c", ItemKind::Command), again);
    EXPECT_EQ(f.model->builds, (std::vector<Build>{{"command", "c", again, true}}));
}

TEST(ItemStore, AnObjectRegisteredUnderAKindItIsNotIsRefusedBeforeAnyBuilderRuns) {
    Fixture f;
    Ref<Item> menu = make_item(&f.st, ItemKind::Menu, "m");
    menu->GetRef()->Init(u16("m"), static_cast<std::int32_t>(ItemKind::Variable));
    f.store.add(menu.get());
    try {
        f.store.get("m", ItemKind::Variable);
        FAIL() << "a menu object was taken for a variable";
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "m is registered as a variable but its object is not one");
    }
    EXPECT_TRUE(f.model->builds.empty());
}

}  // namespace
}  // namespace ddc::runtime
