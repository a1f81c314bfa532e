// A second, tiny device description module, written for the tests against the host interfaces
// only: a level switch with a handful of variables, one command (0, read identity and level) and
// one method (the host's post-upload hook, which notes that an upload ran). It proves that the
// host runs a module it knows nothing about.
#include <string_view>

#include "host/module_api.h"
#include "host/text.h"

using namespace ddc::host;

namespace {

// size is given to the host for every kind except Float (see ComputeVarAttrs).
struct VariableRow {
    std::string_view name;
    VarTypeCode kind;
    std::int16_t size;
};

// Names the host reads by convention (identity and addressing) plus the device's own two.
constexpr VariableRow kVariables[] = {
    {"response_code", VarTypeCode::Unsigned, 1},  {"device_status", VarTypeCode::BitEnumerated, 1},
    {"manufacturer_id", VarTypeCode::Enumerated, 1}, {"device_type", VarTypeCode::Enumerated, 1},
    {"request_preambles", VarTypeCode::Unsigned, 1}, {"transmitter_revision", VarTypeCode::Unsigned, 1},
    {"device_id", VarTypeCode::Unsigned, 3},      {"switch_level", VarTypeCode::Float, 4},
    {"uploads_seen", VarTypeCode::Unsigned, 1},
};
// The names of the only command, method and menu the module defines. The Init and Compute methods
// match on these names.
constexpr std::string_view kCommand = "read_identity";
constexpr std::string_view kMethod = "__DDC__post_upload";
constexpr std::string_view kMenu = "DTM_UpDownload_Menu";
// The up/download list: two values the device holds and one only the host holds.
constexpr std::string_view kTransferList[] = {"switch_level", "transmitter_revision", "uploads_seen"};

// A reference by name and kind, which the host resolves against the items registered in
// InitVariables and the other Init methods.
Ref<ItemRef> make_ref(HostFactory& f, std::string_view name, ItemKind kind) {
    Ref<ItemRef> ref = f.NewItemRef();
    ref->Init(u16(name), static_cast<std::int32_t>(kind));
    return ref;
}

// Linear search over the nine rows; nullptr for a name that is not in the table.
const VariableRow* find_variable(const Str& name) {
    for (const VariableRow& v : kVariables)
        if (u16(v.name) == name) return &v;
    return nullptr;
}

// The Init methods register every item by name with the component model's registry. The Compute
// methods fill in an item's attributes when the host asks for it by name, and return obj unchanged
// for names this module does not own.
class DataModel final : public IDDDataModel {
public:
    // The factory is not owned; it must outlive this object.
    explicit DataModel(HostFactory* f) : f_(f) {}

    Ref<KeyedCollection> GetCompilerAttrs() override { return f_->NewKeyedCollection(); }

    // One variable is registered per row of kVariables, and none of them is added to the item
    // lists.
    void InitVariables(ComponentModel* cm, ItemRefList*, ItemRefList*) override {
        for (const VariableRow& row : kVariables) {
            Ref<Variable> v = f_->NewVariable();
            v->SetRef(make_ref(*f_, row.name, ItemKind::Variable).get());
            Ref<ItemHandle> h = v->Handle();
            cm->Registry()->Register(h.get());
        }
    }
    // The command is both added to the commands list and registered, unlike the other items, which
    // are only registered.
    void InitCommands(ComponentModel* cm, ItemRefList* commands, ItemRefList*) override {
        Ref<Command> c = f_->NewCommand();
        Ref<ItemRef> ref = make_ref(*f_, kCommand, ItemKind::Command);
        commands->Add(ref.get());
        c->SetRef(ref.get(), 0, 0);
        Ref<ItemHandle> h = c->Handle();
        cm->Registry()->Register(h.get());
    }
    void InitCollections(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitMenus(ComponentModel* cm, ItemRefList*, ItemRefList*) override {
        Ref<Menu> m = f_->NewMenu();
        m->SetRef(make_ref(*f_, kMenu, ItemKind::Menu).get());
        Ref<ItemHandle> h = m->Handle();
        cm->Registry()->Register(h.get());
    }
    void InitEditDisplays(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitMethods(ComponentModel* cm, ItemRefList*, ItemRefList*) override {
        Ref<Method> m = f_->NewMethod();
        m->SetRef(make_ref(*f_, kMethod, ItemKind::Method).get());
        Ref<ItemHandle> h = m->Handle();
        cm->Registry()->Register(h.get());
    }
    void InitRelations(ComponentModel*, ItemRefList*, ItemRefList*) override {}
    void InitArrays(ComponentModel*, ItemRefList*, ItemRefList*) override {}

    Ref<ItemArray> ComputeArrayAttrs(Kernel*, ComponentModel*, const Str&, Ref<ItemArray>& obj) override { return obj; }

    // Builds command 0's reply in order: response_code, device_status, the constant 254, then six
    // variables ending with switch_level. Kind 1 entries carry a reference and the kind 0 entry
    // carries a value.
    Ref<Command> ComputeCmdAttrs(Kernel*, ComponentModel*, const Str& name, Ref<Command>& obj) override {
        if (name != u16(kCommand)) return obj;
        obj->SetNumber(0);
        obj->SetOperation(0);  // read
        Ref<Transaction> tx = f_->NewTransaction();
        tx->SetNumber(0);
        tx->SetRequest(f_->NewDataItemList().get());
        Ref<DataItemList> reply = f_->NewDataItemList();
        auto add_ref = [&](std::string_view variable) {
            Ref<DataItem> d = f_->NewDataItem();
            d->SetKind(1);
            d->SetRef(make_ref(*f_, variable, ItemKind::Variable).get());
            reply->Add(d.get(), 0, 0);
        };
        for (std::string_view v : {"response_code", "device_status"}) add_ref(v);
        Ref<DataItem> expansion = f_->NewDataItem();  // the reply's fixed first byte
        expansion->SetKind(0);
        expansion->SetValue(Variant::i4(254));
        reply->Add(expansion.get(), 0, 0);
        for (std::string_view v : {"manufacturer_id", "device_type", "request_preambles", "transmitter_revision",
                                   "device_id", "switch_level"})
            add_ref(v);
        tx->SetReply(reply.get());
        // The transaction is added only when there is none, so computing the command twice does
        // not give it a second one.
        if (obj->Transactions()->Count() == 0) obj->Transactions()->Add(tx.get());
        return obj;
    }

    Ref<ItemCollection> ComputeCollectionAttrs(Kernel*, ComponentModel*, const Str&, Ref<ItemCollection>& obj) override {
        return obj;
    }
    Ref<Unknown> ComputeEditDisplayAttrs(Kernel*, ComponentModel*, const Str&, Ref<Unknown>& obj) override { return obj; }

    // The menu's items are the three names of kTransferList, in that order, each as a variable
    // reference.
    Ref<Menu> ComputeMenuAttrs(Kernel*, ComponentModel*, const Str& name, Ref<Menu>& obj) override {
        if (name != u16(kMenu)) return obj;
        obj->SetLabel(u"|en|Up-/Download");
        Ref<MenuItemList> items = f_->NewMenuItemList();
        for (std::string_view v : kTransferList) {
            Ref<MenuItem> item = f_->NewMenuItem();
            item->SetRef(make_ref(*f_, v, ItemKind::Variable).get());
            items->Add(item.get(), 0, 0);
        }
        obj->SetItems(items.get());
        return obj;
    }

    // The label is set for any name; only one method is registered.
    Ref<Method> ComputeMethodAttrs(Kernel*, ComponentModel*, const Str&, Ref<Method>& obj) override {
        obj->SetLabel(u"|en|after upload");
        return obj;
    }
    Ref<RefreshRelation> ComputeRefreshSpecifier(Kernel*, ComponentModel*, const Str&, Ref<RefreshRelation>& obj) override {
        return obj;
    }
    Ref<UnitRelation> ComputeUnitSpecifier(Kernel*, ComponentModel*, const Str&, Ref<UnitRelation>& obj) override {
        return obj;
    }

    // Unknown names are returned unchanged. The label is "|en|" followed by the name, so
    // switch_level gets "|en|switch_level". Every variable is readable and not writable, and Float
    // rows get no size.
    Ref<Variable> ComputeVarAttrs(Kernel*, ComponentModel*, const Str& name, Ref<Variable>& obj) override {
        const VariableRow* row = find_variable(name);
        if (!row) return obj;
        obj->SetLabel(u16("|en|" + std::string(row->name)));
        obj->Handling(1, kTrue);   // read
        obj->Handling(0, kFalse);  // write
        Ref<VarType> type = obj->Type();
        type->SetKind(static_cast<std::int32_t>(row->kind));
        if (row->kind != VarTypeCode::Float) type->SetSize(row->size);
        return obj;
    }
    Ref<Unknown> ComputeWriteAsOneSpecifier(Kernel*, ComponentModel*, const Str&, Ref<Unknown>& obj) override {
        return obj;
    }

    // Only the post-upload hook does anything: it reads uploads_seen through the method context
    // and writes it back plus one, so 0 becomes 1.
    void ExecuteMethodBody(Kernel*, ComponentModel* cm, const Str& name, Ref<Unknown>& obj, Bool16&) override {
        if (name != u16(kMethod)) return;
        Ref<MethodContext> ctx = cm->GetMethodContext(obj.get(), name);
        ctx->AssignInteger(u"uploads_seen", static_cast<std::int16_t>(ctx->IntegerValue(u"uploads_seen") + 1));
    }
    Bool16 ComputeMethodValidity(Kernel*, ComponentModel*, const Str&, Ref<Method>&) override { return kTrue; }
    // Type and attributes come from the same code, so both calls give the same result.
    Ref<Variable> ComputeVarType(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) override {
        return ComputeVarAttrs(k, cm, name, obj);
    }
    Bool16 ComputeVarValidity(Kernel*, ComponentModel*, const Str&, Ref<Variable>&) override { return kTrue; }

private:
    HostFactory* f_;
};

// Fixed identity strings; no icons, help file or menu entries.
class KernelInfo final : public IKernelInformation {
public:
    Ref<Picture> ManufacturerIcon() override { return nullptr; }
    Str ManufacturerName() override { return u"Test"; }
    Ref<Picture> DeviceIcon() override { return nullptr; }
    Str DeviceName() override { return u"Level switch"; }
    Str DeviceDescription() override { return u"A level switch for the host's tests"; }
    Str ExternalHelpFile() override { return {}; }
    Str StdMenuEntry(std::int32_t) override { return {}; }
    Str ExtMenuEntry(std::int32_t) override { return {}; }
    void GetExtMenuDescription(std::int32_t, std::int32_t& application_id, Str& name, Str& description) override {
        application_id = 0;
        name.clear();
        description.clear();
    }
    Str ServerPath() override { return {}; }
    Str ServerName() override { return u"LEVEL_SWITCH"; }
    Str GetLocalVersion() override { return u"1.0"; }
};



}  // namespace

// Default visibility keeps these entry points exported even when the rest of the code is built
// hidden.
#define DDC_EXPORT extern "C" __attribute__((visibility("default")))

// Checks the pointers and clears *out before dispatching on the class. Each new object gets AddRef
// before it is handed out, so the caller holds one reference. The data model needs the factory;
// the kernel information does not.
DDC_EXPORT std::int32_t DllGetClassObject(const Guid* clsid, const Guid* iid, HostFactory* factory, void** out) {
    if (out == nullptr || clsid == nullptr || iid == nullptr) return kErrPointer;
    *out = nullptr;
    if (*clsid == kClsidDDDataModel) {
        if (!(*iid == kIidIDDDataModel || *iid == kIidDDDataModelDefault)) return kNoInterface;
        if (factory == nullptr) return kErrPointer;
        IDDDataModel* obj = new DataModel(factory);
        obj->AddRef();
        *out = obj;
        return kOk;
    }
    if (*clsid == kClsidKernelInformation) {
        if (!(*iid == kIidIKernelInformation || *iid == kIidKernelInformationDefault)) return kNoInterface;
        IKernelInformation* obj = new KernelInfo();
        obj->AddRef();
        *out = obj;
        return kOk;
    }
    // Any other class id ends here, with *out left null.
    return kClassNotAvailable;
}

// Objects of the module may outlive a host in the tests: it stays loaded.
DDC_EXPORT std::int32_t DllCanUnloadNow() { return kFalse32; }
// Registration has nothing to do for this module and reports success.
DDC_EXPORT std::int32_t DllRegisterServer(const char*) { return kOk; }
DDC_EXPORT std::int32_t DllUnregisterServer(const char*) { return kOk; }
