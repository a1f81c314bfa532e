// A linked host with the few items the menus read: the condition variables, and
// TEMPERATURE_ELEMENTS / DTMData laid out as the device defines them. Items the module does not
// register yet are registered here; the structures are installed over whatever the module built,
// so a test can also take a member away or point it at the wrong kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_base/access_codes.h"
#include "support/linked_host.h"

namespace ddc::test {

using namespace ddc::host;

// One entry as the host shows it: what it refers to ("" for a null reference) and read-only mark.
struct Shown {
    std::string name;
    bool read_only = false;
    bool operator==(const Shown&) const = default;
};
inline void PrintTo(const Shown& s, std::ostream* os) { *os << '"' << s.name << '"' << (s.read_only ? " RO" : ""); }

// Whether `want` occurs in `log` in order (other calls may come between).
inline bool in_order(const std::vector<std::string>& log, const std::vector<std::string>& want) {
    auto it = log.begin();
    for (const std::string& w : want) {
        it = std::find(it, log.end(), w);
        if (it == log.end()) return false;
        ++it;
    }
    return true;
}

class MenuTest : public ::testing::Test {
protected:
    struct Member {
        std::string name;
        std::string target;
        ItemKind kind = ItemKind::Variable;
    };

    void SetUp() override {
        host_ = linked_host();
        for (const char* v : {"parProtectCode", "parCustodyMode", "parKindOfInterval", "parCalibrationSelect"})
            ensure_variable(v);
        install_elements();
        install_collection("DTMData", {{"TAG", "tag"}, {"ADDRESSNr", "polling_address"}});
        set(0, 0, 0, 0);
    }

    Ref<ItemRef> new_ref(const std::string& name, ItemKind kind) {
        Ref<ItemRef> r = f()->NewItemRef();
        r->Init(u16(name), static_cast<std::int32_t>(kind));
        return r;
    }

    void ensure_variable(const std::string& name) {
        if (host_->is_registered(name, ItemKind::Variable)) return;
        Ref<Variable> v = f()->NewVariable();
        v->SetRef(new_ref(name, ItemKind::Variable).get());
        host_->register_item(v.get());
    }

    static std::vector<Member> element_members(int n) {
        std::string s = std::to_string(n);
        return {{"TEMPERATURE", "parTemperature" + s},  {"POSITION", "parPosition" + s},
                {"VOLUME", "ElementVolume_" + s},       {"ZEROADJUST", "parZeroAdjust_" + s},
                {"RESISTANCE", "parResistance_" + s},   {"RESISTANCEADJUST", "ResistanceAdjust_" + s}};
    }

    // Registers a fresh collection `name` holding `members` (registering member variables as needed).
    void install_collection(const std::string& name, const std::vector<Member>& members) {
        Ref<ItemCollection> c = f()->NewItemCollection();
        c->SetRef(new_ref(name, ItemKind::Collection).get());
        host_->register_item(c.get());
        host_->collection(name);  // let the module compute it once, then lay our members over it
        Ref<MemberList> list = f()->NewMemberList();
        for (const Member& m : members) {
            if (m.kind == ItemKind::Variable) ensure_variable(m.target);
            Ref<ItemRef> r = new_ref(m.target, m.kind);
            Ref<::ddc::host::Member> mem = f()->NewMember();
            mem->SetName(u16(m.name));
            mem->SetRef(r.get());
            list->Add(mem.get());
        }
        c->SetMembers(list.get());
    }

    // TEMPERATURE_ELEMENTS: 0..15 -> ELEMENT_1..ELEMENT_16, 19 -> REFERENCE_20.
    void install_elements() {
        Ref<ItemArray> a = f()->NewItemArray();
        a->SetRef(new_ref("TEMPERATURE_ELEMENTS", ItemKind::ItemArray).get());
        host_->register_item(a.get());
        host_->array("TEMPERATURE_ELEMENTS");
        Ref<ArrayElementList> list = f()->NewArrayElementList();
        auto add = [&](int index, const std::string& collection) {
            Ref<ArrayElement> e = f()->NewArrayElement();
            e->SetIndex(index);
            e->SetRef(new_ref(collection, ItemKind::Collection).get());
            list->Add(e.get(), 0, 0);
        };
        for (int i = 0; i < 16; ++i) add(i, "ELEMENT_" + std::to_string(i + 1));
        add(19, "REFERENCE_20");
        a->SetElements(list.get());
        install_collection("ELEMENT_3", element_members(3));
    }

    void set(int protect, int custody, int interval, int select) {
        host_->set_value("parProtectCode", Variant::i4(protect));
        host_->set_value("parCustodyMode", Variant::byte(static_cast<std::uint8_t>(custody)));
        host_->set_value("parKindOfInterval", Variant::i2(static_cast<std::int16_t>(interval)));
        host_->set_value("parCalibrationSelect", Variant::byte(static_cast<std::uint8_t>(select)));
    }

    // Builds the menu afresh and reads back its entries.
    std::vector<Shown> entries(const std::string& menu) {
        Ref<Menu> m = host_->recompute_menu(menu);
        Ref<MenuItemList> items = m->Items();
        std::vector<Shown> out;
        for (std::int32_t i = 0; i < items->Count(); ++i) {
            Ref<MenuItem> it = items->Item(i);
            Ref<ItemRef> r = it->GetRef();
            out.push_back({r ? u8(r->Name()) : std::string(), it->GetQualifier(1) == kTrue});
        }
        return out;
    }

    static std::vector<std::string> names(const std::vector<Shown>& shown) {
        std::vector<std::string> out;
        for (const Shown& s : shown) out.push_back(s.name);
        return out;
    }

    HostFactory* f() { return host_->factory(); }
    static int first_code() { return module::access_code(module::AccessCode::FirstUnlock).value(); }
    static int second_code() { return module::access_code(module::AccessCode::SecondUnlock).value(); }

    std::unique_ptr<runtime::ReferenceHost> host_;
};

}  // namespace ddc::test
