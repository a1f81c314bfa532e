// ddtool dump: every registered item computed once, as one JSON document.
#include "tools/cmd_dump.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/transfer.h"
#include "tools/assignments.h"
#include "tools/device.h"
#include "tools/present.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// The names of the referenced items in list order, as UTF-8 strings; an empty list gives [].
Json refs_json(RelationRefList& list) {
    Json out = Json::array();
    for (std::int32_t i = 0; i < list.Count(); ++i) out.push_back(u8(list.Item(i)->Name()));
    return out;
}

}  // namespace

// Every key is always written; an attribute the type does not set is JSON null, so a reader can
// tell unset from zero or empty. The enum and bit_enum keys are always arrays, empty when the type
// has no such values.
Json type_json(VarType& t) {
    Json j;
    j["kind"] = t.Kind();
    j["size"] = t.HasSize() ? Json(t.Size()) : Json(nullptr);
    j["option"] = t.HasOption() ? Json(t.Option()) : Json(nullptr);
    j["display_format"] = text_or_null(t.HasDisplayFormat(), t.DisplayFormat());
    j["edit_format"] = text_or_null(t.HasEditFormat(), t.EditFormat());
    j["scaling"] = t.ScalingFactor().empty() ? Json(nullptr) : variant_json(t.ScalingFactor());
    // Only the bounds at index 0 are written; an empty variant becomes null.
    j["min"] = t.MinValue(0).empty() ? Json(nullptr) : variant_json(t.MinValue(0));
    j["max"] = t.MaxValue(0).empty() ? Json(nullptr) : variant_json(t.MaxValue(0));
    j["enum_upper_bound"] = t.HasEnumUpperBound() ? Json(t.EnumUpperBound()) : Json(nullptr);
    Json enums = Json::array();
    for (const Ref<EnumValue>& e : t.EnumValues())
        enums.push_back({{"value", e->Value()}, {"description", u8(e->Description())}, {"help", u8(e->Help())}});
    j["enum"] = enums;
    j["bit_enum_upper_bound"] = t.HasBitEnumUpperBound() ? Json(t.BitEnumUpperBound()) : Json(nullptr);
    Json bits = Json::array();
    for (const Ref<BitEnumValue>& b : t.BitEnumValues()) {
        Json row{{"value", b->Value()}, {"description", u8(b->Description())}, {"help", u8(b->Help())}};
        Json classes = Json::array(), outputs = Json::array();
        if (Ref<StatusClass> sc = b->GetStatusClass()) {
            // Each of bits 0 to 31 is tested and the set ones listed by index, e.g. bits 0 and 3
            // set give [0,3].
            for (std::int32_t i = 0; i < 32; ++i)
                if (sc->GetBit(i) != kFalse) classes.push_back(i);
            if (Ref<OutputClassList> ol = sc->OutputClasses())
                for (std::int32_t i = 0; i < ol->Count(); ++i) {
                    Ref<OutputClass> oc = ol->Item(i);
                    // Each output class becomes {kind, manual, bad}, with flags 0 and 1 read as
                    // booleans.
                    outputs.push_back({{"kind", oc->GetKind()},
                                       {"manual", oc->GetFlag(0) != kFalse},
                                       {"bad", oc->GetFlag(1) != kFalse}});
                }
        }
        row["status_classes"] = classes;
        row["output_classes"] = outputs;
        bits.push_back(row);
    }
    j["bit_enum"] = bits;
    return j;
}

Json variable_json(Variable& v) {
    Json j;
    // valid is null when the variable says nothing about validity and a boolean otherwise; label,
    // help and unit follow the same rule through text_or_null.
    j["valid"] = v.HasValid() ? Json(v.Valid() != kFalse) : Json(nullptr);
    j["label"] = text_or_null(v.HasLabel(), v.Label());
    j["help"] = text_or_null(v.HasHelp(), v.Help());
    j["unit"] = text_or_null(v.HasConstantUnit(), v.ConstantUnit());
    Json cls = Json::array();
    Ref<ClassFlags> flags = v.Class();
    // class lists the index of each set bit from 0 to ClassFlags::kCount - 1, so an empty array
    // means no bit is set.
    for (std::int32_t i = 0; i < ClassFlags::kCount; ++i)
        if (flags->GetBit(i) != kFalse) cls.push_back(i);
    j["class"] = cls;
    // handling is null unless it was touched; write comes from handling bit 0 and read from bit 1.
    j["handling"] = v.HandlingTouched()
                        ? Json{{"read", v.GetHandling(1) != kFalse}, {"write", v.GetHandling(0) != kFalse}}
                        : Json(nullptr);
    j["type"] = type_json(*v.Type());
    // Only the action lists the variable has become keys of actions; a missing list is left out,
    // not written as an empty array.
    static constexpr std::pair<ActionList, const char*> kLists[] = {
        {ActionList::PostEdit, "post_edit"}, {ActionList::PreRead, "pre_read"}, {ActionList::PostRead, "post_read"},
        {ActionList::PreWrite, "pre_write"}, {ActionList::PostWrite, "post_write"}};
    Json actions = Json::object();
    for (const auto& [which, key] : kLists) {
        if (Ref<ItemRefList> l = v.Actions(which)) {
            Json names = Json::array();
            for (std::int32_t i = 0; i < l->Count(); ++i) names.push_back(u8(l->Item(i)->Name()));
            actions[key] = names;
        }
    }
    j["actions"] = actions;
    return j;
}

namespace {

// A null list gives []. A data item of kind 0 is written as its constant value. Any other kind is
// written as a reference with its name, or null when the reference is missing, plus its mask and
// the info and index flags.
Json items_json(const Ref<DataItemList>& list) {
    Json out = Json::array();
    if (!list) return out;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        Ref<DataItem> d = list->Item(i);
        if (d->Kind() == 0) {
            out.push_back({{"const", variant_json(d->Value())}});
        } else {
            Ref<ItemRef> r = d->GetRef();
            out.push_back({{"ref", r ? Json(u8(r->Name())) : Json(nullptr)},
                           {"mask", d->Mask()},
                           {"info", d->Info() != kFalse},
                           {"index", d->Index() != kFalse}});
        }
    }
    return out;
}

}  // namespace

Json command_json(Command& c) {
    Json j;
    // number is null when the command has none.
    j["number"] = c.HasNumber() ? Json(c.Number()) : Json(nullptr);
    j["operation"] = c.Operation();
    Json ts = Json::array();
    Ref<TransactionList> tl = c.Transactions();
    for (std::int32_t i = 0; i < tl->Count(); ++i) {
        Ref<Transaction> t = tl->Item(i);
        ts.push_back({{"number", t->Number()}, {"request", items_json(t->Request())}, {"reply", items_json(t->Reply())}});
    }
    j["transactions"] = ts;
    // A command without response codes gives an empty array.
    Json codes = Json::array();
    if (Ref<ResponseCodeList> rl = c.ResponseCodes())
        for (std::int32_t i = 0; i < rl->Count(); ++i) {
            Ref<ResponseCode> r = rl->Item(i);
            codes.push_back({{"value", r->Value()},
                             {"type", r->Type()},
                             {"description", u8(r->Description())},
                             {"help", u8(r->Help())}});
        }
    j["response_codes"] = codes;
    return j;
}

Json collection_json(ItemCollection& c) {
    Json members = Json::array();
    Ref<MemberList> ml = c.Members();
    // The loop condition also covers a null member list, which gives an empty members array.
    for (std::int32_t i = 0; ml && i < ml->Count(); ++i) {
        Ref<Member> m = ml->Item(i);
        members.push_back({{"name", u8(m->Name())},
                           {"ref", ref_json(m->GetRef().get())},
                           {"description", u8(m->Description())},
                           {"help", u8(m->Help())}});
    }
    return Json{{"label", text_or_null(c.HasLabel(), c.Label())},
                {"help", text_or_null(c.HasHelp(), c.Help())},
                {"members", members}};
}

Json menu_json(Menu& m) {
    Json items = Json::array();
    if (Ref<MenuItemList> l = m.Items())
        for (std::int32_t i = 0; i < l->Count(); ++i) {
            Ref<MenuItem> it = l->Item(i);
            // read_only comes from qualifier 1 of each menu item.
            items.push_back({{"ref", ref_json(it->GetRef().get())}, {"read_only", it->GetQualifier(1) != kFalse}});
        }
    return Json{{"label", text_or_null(m.HasLabel(), m.Label())}, {"items", items}};
}

Json array_json(ItemArray& a) {
    Json elements = Json::array();
    Ref<ArrayElementList> l = a.Elements();
    // The index written is the element's own, not the loop position, so gaps between element
    // indices are kept.
    for (std::int32_t i = 0; l && i < l->Count(); ++i) {
        Ref<ArrayElement> e = l->Item(i);
        elements.push_back({{"index", e->Index()},
                            {"ref", ref_json(e->GetRef().get())},
                            {"description", u8(e->Description())},
                            {"help", u8(e->Help())}});
    }
    return Json{{"elements", elements}};
}

Json method_json(runtime::ReferenceHost& host, const std::string& name) {
    Ref<Method> m = host.method(name);
    Json cls = nullptr;
    // class is null when the flags were never touched, and otherwise an array of set indices that
    // may be empty. valid comes from the host's method_validity, not from the method.
    Ref<MethodClassFlags> flags = m->Class();
    if (flags->Touched()) {
        cls = Json::array();
        for (std::int32_t i = 0; i < MethodClassFlags::kCount; ++i)
            if (flags->Get(i) != kFalse) cls.push_back(i);
    }
    return {{"label", text_or_null(m->HasLabel(), m->Label())}, {"class", cls}, {"valid", host.method_validity(name)}};
}

Json unit_relation_json(UnitRelation& r) {
    Ref<ItemRef> unit = r.UnitVariable();
    // The kind values 6 here and 5 in refresh_relation_json are what tell the two relation shapes
    // apart inside the shared relations object.
    return {{"kind", 6}, {"unit_variable", unit ? Json(u8(unit->Name())) : Json(nullptr)}, {"variables", refs_json(*r.Variables())}};
}

Json refresh_relation_json(RefreshRelation& r) {
    return {{"kind", 5}, {"update", refs_json(*r.UpdateList())}, {"watch", refs_json(*r.WatchList())}};
}

namespace {

Json names(const std::vector<std::string>& v) { return Json(v); }

}  // namespace

// The standard menu entries are written for ids -1 to 13 and keyed by the id as a string, so there
// are always 15 keys, even when an entry is empty.
Json dump_document_module(runtime::ReferenceHost& host) {
    IKernelInformation& info = host.info();
    Json module;
    module["ManufacturerName"] = u8(info.ManufacturerName());
    module["DeviceName"] = u8(info.DeviceName());
    module["DeviceDescription"] = u8(info.DeviceDescription());
    module["ExternalHelpFile"] = u8(info.ExternalHelpFile());
    module["ServerName"] = u8(info.ServerName());
    module["ServerPath"] = u8(info.ServerPath());
    module["LocalVersion"] = u8(info.GetLocalVersion());
    Json std_menus;
    for (int id = -1; id <= 13; ++id) std_menus[std::to_string(id)] = u8(info.StdMenuEntry(id));
    module["StdMenuEntry"] = std_menus;
    return module;
}

Json dump_document(runtime::ReferenceHost& host) {
    Json doc;
    doc["module"] = dump_document_module(host);
    doc["registered"] = {
        {"variables", names(host.registered(ItemKind::Variable))},
        {"commands", names(host.registered(ItemKind::Command))},
        {"collections", names(host.registered(ItemKind::Collection))},
        {"menus", names(host.registered(ItemKind::Menu))},
        {"edit_displays", names(host.registered(ItemKind::EditDisplay))},
        {"methods", names(host.registered(ItemKind::Method))},
        {"relations", [&] {
             std::vector<std::string> r;
             for (const std::string& n : host.relation_list()) r.push_back(n);
             return names(r);
         }()},
        {"arrays", names(host.registered(ItemKind::ItemArray))},
    };
    doc["command_list"] = names(host.command_list());
    doc["relation_list"] = names(host.relation_list());

    Json vars = Json::object();
    // Each part is moved into the document: a copy of the whole tree would double its peak.
    for (const std::string& n : host.registered(ItemKind::Variable)) vars[n] = variable_json(*host.variable(n));
    Json cmds = Json::object();
    for (const std::string& n : host.registered(ItemKind::Command)) cmds[n] = command_json(*host.command(n));
    Json colls = Json::object();
    for (const std::string& n : host.registered(ItemKind::Collection)) colls[n] = collection_json(*host.collection(n));
    Json menus = Json::object();
    for (const std::string& n : host.registered(ItemKind::Menu)) menus[n] = menu_json(*host.menu(n));
    Json methods = Json::object();
    for (const std::string& n : host.registered(ItemKind::Method)) methods[n] = method_json(host, n);
    Json relations = Json::object();
    // Unit and refresh relations share one object, so a name registered as both keeps the refresh
    // relation, which is written second.
    for (const std::string& n : host.registered(ItemKind::UnitRelation)) relations[n] = unit_relation_json(*host.unit_relation(n));
    for (const std::string& n : host.registered(ItemKind::RefreshRelation))
        relations[n] = refresh_relation_json(*host.refresh_relation(n));
    Json arrays = Json::object();
    for (const std::string& n : host.registered(ItemKind::ItemArray)) arrays[n] = array_json(*host.array(n));

    doc["variables"] = std::move(vars);
    doc["commands"] = std::move(cmds);
    doc["collections"] = std::move(colls);
    doc["menus"] = std::move(menus);
    // edit_displays is always an empty object, although its names are listed under registered.
    doc["edit_displays"] = Json::object();
    doc["methods"] = std::move(methods);
    doc["relations"] = std::move(relations);
    doc["arrays"] = std::move(arrays);
    doc["errors"] = host.errors();
    return doc;
}

namespace {

// Returns 0 in both output modes; errors from opening the host or device propagate to the caller.
int run_dump(const GlobalOptions& g, const std::vector<std::string>& sets) {
    const bool json = g.json;
    auto host = open_host(g);
    if (g.device) {
        // Values from the device: upload the data set in a host of its own, then start this one
        // from those values, so every item below is computed once, on the device's values.
        auto reader = open_host(g);
        auto device = open_session(g, *reader);
        device->session().upload();
        // Only names registered as variables in this host are copied; other snapshot entries are
        // dropped.
        for (const auto& [name, value] : device->session().snapshot().values)
            if (host->is_registered(name, ItemKind::Variable)) host->set_value(name, value);
    }
    {
        // Assignments from --set are applied after any device values and before the document is
        // computed; the Presenter is scoped to this block.
        Presenter p(*host, g.lang);
        apply_assignments(p, sets);
    }
    Json doc = dump_document(*host);
    if (json) {
        std::cout << doc.dump(2) << '\n';
        return 0;
    }
    // Without --json only the number of names per kind and the error texts are printed; edit
    // displays are not counted here.
    for (const char* kind : {"variables", "commands", "collections", "menus", "methods", "relations", "arrays"})
        std::cout << kind << ": " << doc["registered"][kind].size() << '\n';
    std::cout << "errors: " << doc["errors"].size() << '\n';
    for (const auto& e : doc["errors"]) std::cout << "  " << e.get<std::string>() << '\n';
    return 0;
}

}  // namespace

Runner define_dump(CLI::App& app, const GlobalOptions& g) {
    auto sets = std::make_shared<std::vector<std::string>>();
    // The --set strings go into a shared vector that the runner reads after parsing.
    add_set_option(app, *sets);
    return [&g, sets] { return run_dump(g, *sets); };
}

}  // namespace ddc::tool
