#include "runtime/reference_host.h"

#include <cmath>

#include "runtime/module_library.h"

namespace ddc::runtime {

namespace {

std::string kind_name(ItemKind k) {
    switch (k) {
        case ItemKind::Variable: return "variable";
        case ItemKind::Command: return "command";
        case ItemKind::Menu: return "menu";
        case ItemKind::EditDisplay: return "edit display";
        case ItemKind::Method: return "method";
        case ItemKind::RefreshRelation: return "refresh relation";
        case ItemKind::UnitRelation: return "unit relation";
        case ItemKind::WriteAsOneRelation: return "write-as-one relation";
        case ItemKind::ItemArray: return "array";
        case ItemKind::Collection: return "collection";
    }
    return "item";
}

class FactoryImpl final : public HostFactory {
public:
    explicit FactoryImpl(HostState* st) : st_(st) {}
    Ref<ItemRef> NewItemRef() override { return new ItemRefImpl(st_); }
    Ref<ItemRefList> NewItemRefList() override { return new ItemRefListImpl(st_); }
    Ref<Variable> NewVariable() override { return new VariableImpl(st_); }
    Ref<VarType> NewVarType() override { return new VarTypeImpl(st_); }
    Ref<EnumValue> NewEnumValue() override { return new EnumValueImpl(st_); }
    Ref<BitEnumValue> NewBitEnumValue() override { return new BitEnumValueImpl(st_); }
    Ref<StatusClass> NewStatusClass() override { return new StatusClassImpl(st_); }
    Ref<OutputClassList> NewOutputClassList() override { return new OutputClassListImpl(st_); }
    Ref<OutputClass> NewOutputClass() override { return new OutputClassImpl(st_); }
    Ref<Command> NewCommand() override { return new CommandImpl(st_); }
    Ref<Transaction> NewTransaction() override { return new TransactionImpl(st_); }
    Ref<DataItemList> NewDataItemList() override { return new DataItemListImpl(st_); }
    Ref<DataItem> NewDataItem() override { return new DataItemImpl(st_); }
    Ref<ResponseCodeList> NewResponseCodeList() override { return new ResponseCodeListImpl(st_); }
    Ref<ResponseCode> NewResponseCode() override { return new ResponseCodeImpl(st_); }
    Ref<ItemCollection> NewItemCollection() override { return new ItemCollectionImpl(st_); }
    Ref<MemberList> NewMemberList() override { return new MemberListImpl(st_); }
    Ref<Member> NewMember() override { return new MemberImpl(st_); }
    Ref<ItemArray> NewItemArray() override { return new ItemArrayImpl(st_); }
    Ref<ArrayElementList> NewArrayElementList() override { return new ArrayElementListImpl(st_); }
    Ref<ArrayElement> NewArrayElement() override { return new ArrayElementImpl(st_); }
    Ref<UnitRelation> NewUnitRelation() override { return new UnitRelationImpl(st_); }
    Ref<RefreshRelation> NewRefreshRelation() override { return new RefreshRelationImpl(st_); }
    Ref<RelationRefList> NewRelationRefList() override { return new RelationRefListImpl(st_); }
    Ref<Menu> NewMenu() override { return new MenuImpl(st_); }
    Ref<MenuItemList> NewMenuItemList() override { return new MenuItemListImpl(st_); }
    Ref<MenuItem> NewMenuItem() override { return new MenuItemImpl(st_); }
    Ref<Method> NewMethod() override { return new MethodImpl(st_); }
    Ref<KeyedCollection> NewKeyedCollection() override { return new KeyedCollectionImpl(); }
    Ref<Picture> NewPicture(std::int32_t w, std::int32_t h, const std::uint8_t* bgr, std::size_t size) override {
        if (w <= 0 || h <= 0 || bgr == nullptr || size != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3)
            throw HostError(kErrInvalidArg, "NewPicture", "picture data does not match its size");
        return new PictureImpl(w, h, std::vector<std::uint8_t>(bgr, bgr + size));
    }

private:
    HostState* st_;
};

class ErrorLogImpl final : public ErrorLog {
public:
    explicit ErrorLogImpl(ReferenceHost* host, HostState* st) : host_(host), st_(st) {}
    void ReportError(const Str& text) override {
        st_->log.call("ErrorLog.ReportError", text);
        host_->report_error(text);
    }

private:
    ReferenceHost* host_;
    HostState* st_;
};

class RegistryImpl final : public ItemRegistry {
public:
    RegistryImpl(ReferenceHost* host, HostState* st) : host_(host), st_(st) {}
    void Register(ItemHandle* handle) override {
        st_->log.call("ItemRegistry.Register", handle);
        auto* h = dynamic_cast<HandleImpl*>(handle);
        if (h == nullptr || !h->GetRef()) throw HostError(kErrInvalidArg, "ItemRegistry.Register", "not a bound item of this host");
        host_->register_item(h->item());
    }
    Ref<ItemHandle> Lookup(ItemRef* ref) override {
        st_->log.call("ItemRegistry.Lookup", ref);
        if (ref == nullptr) throw HostError(kErrPointer, "ItemRegistry.Lookup", "null reference");
        Str scratch;
        StrView name = ref_name16(*ref, scratch);
        Item* item = host_->find_item(name, static_cast<ItemKind>(ref->Kind()));
        if (item == nullptr)
            throw HostError(kErrInvalidArg, "ItemRegistry.Lookup", "no registered item named " + u8(name));
        return item->Handle();
    }

private:
    ReferenceHost* host_;
    HostState* st_;
};

class ComponentModelImpl final : public ComponentModel {
public:
    ComponentModelImpl(ReferenceHost* host, HostState* st)
        : host_(host), st_(st), registry_(new RegistryImpl(host, st)), log_(new ErrorLogImpl(host, st)) {}
    Ref<MethodContext> GetMethodContext(Unknown* obj, const Str& name) override {
        st_->log.call("ComponentModel.GetMethodContext", obj, name);
        return host_->make_method_context(obj, name);
    }
    Ref<ItemRegistry> Registry() override { return registry_; }
    Ref<ErrorLog> GetErrorLog() override { return log_; }

private:
    ReferenceHost* host_;
    HostState* st_;
    Ref<ItemRegistry> registry_;
    Ref<ErrorLog> log_;
};

class KernelImpl final : public Kernel {
public:
    KernelImpl(ReferenceHost* host, HostState* st) : host_(host), st_(st) {}

    Ref<Variable> GetVariable(ItemRef* ref) override {
        st_->log.call("Kernel.GetVariable", ref);
        return Ref<Variable>(dynamic_cast<Variable*>(lookup(ref, ItemKind::Variable, "Kernel.GetVariable")));
    }
    Ref<ItemArray> GetArray(ItemRef* ref) override {
        st_->log.call("Kernel.GetArray", ref);
        return Ref<ItemArray>(dynamic_cast<ItemArray*>(lookup(ref, ItemKind::ItemArray, "Kernel.GetArray")));
    }
    Ref<ItemCollection> GetCollection(ItemRef* ref) override {
        st_->log.call("Kernel.GetCollection", ref);
        return Ref<ItemCollection>(
            dynamic_cast<ItemCollection*>(lookup(ref, ItemKind::Collection, "Kernel.GetCollection")));
    }
    Ref<Method> GetMethod(ItemRef* ref) override {
        st_->log.call("Kernel.GetMethod", ref);
        return Ref<Method>(dynamic_cast<Method*>(lookup(ref, ItemKind::Method, "Kernel.GetMethod")));
    }

    Ref<ItemHandle> GetArrayElement(ItemArray* array, const Variant& index) override {
        st_->log.call("Kernel.GetArrayElement", array, index);
        if (array == nullptr) throw HostError(kErrPointer, "Kernel.GetArrayElement", "null array");
        if (auto r = array->GetRef()) host_->ensure_computed(array, ItemKind::ItemArray);
        if (!index.is_numeric()) return nullptr;
        const double want = index.as_double();
        Ref<ArrayElementList> elements = array->Elements();
        for (std::int32_t i = 0; i < elements->Count(); ++i) {
            Ref<ArrayElement> e = elements->Item(i);
            if (static_cast<double>(e->Index()) != want) continue;
            return resolve(e->GetRef().get());
        }
        return nullptr;
    }

    Ref<ItemHandle> GetCollectionMember(ItemCollection* collection, const Variant& member) override {
        st_->log.call("Kernel.GetCollectionMember", collection, member);
        if (collection == nullptr) throw HostError(kErrPointer, "Kernel.GetCollectionMember", "null collection");
        if (collection->GetRef()) host_->ensure_computed(collection, ItemKind::Collection);
        if (!member.is_string()) return nullptr;
        Ref<MemberList> members = collection->Members();
        for (std::int32_t i = 0; i < members->Count(); ++i) {
            Ref<Member> m = members->Item(i);
            if (m->Name() == member.as_string()) return resolve(m->GetRef().get());
        }
        return nullptr;
    }

private:
    Item* lookup(ItemRef* ref, ItemKind kind, const char* where) {
        if (ref == nullptr) throw HostError(kErrPointer, where, "null reference");
        Str scratch;
        StrView name = ref_name16(*ref, scratch);
        Item* item = host_->find_item(name, kind);
        if (item == nullptr)
            throw HostError(kErrInvalidArg, where, "no " + kind_name(kind) + " named " + u8(name));
        host_->ensure_computed(item, kind);
        return item;
    }
    Ref<ItemHandle> resolve(ItemRef* ref) {
        if (ref == nullptr) return nullptr;
        Str scratch;
        Item* item = host_->find_item(ref_name16(*ref, scratch), static_cast<ItemKind>(ref->Kind()));
        return item ? item->Handle() : nullptr;
    }

    ReferenceHost* host_;
    HostState* st_;
};

}  // namespace

ReferenceHost::ReferenceHost(DllGetClassObjectFn get_class_object, DeviceProfile profile)
    : profile_(std::move(profile)) {
    state_.values = &values_;
    // Room for a device description of a few hundred items without rehashing during start-up.
    for (ItemMap& m : items_) m.reserve(64);
    items_[static_cast<std::size_t>(ItemKind::Variable)].reserve(512);
    by_object_.reserve(1024);
    factory_ = new FactoryImpl(&state_);
    kernel_ = new KernelImpl(this, &state_);
    cm_ = new ComponentModelImpl(this, &state_);
    if (get_class_object == nullptr) throw ModuleError("no class factory");
    void* out = nullptr;
    if (get_class_object(&kClsidDDDataModel, &kIidIDDDataModel, factory_.get(), &out) != kOk || out == nullptr)
        throw ModuleError("the module does not create DDDataModel");
    model_ = static_cast<IDDDataModel*>(out);
    model_->Release();  // the Ref took its own reference
    out = nullptr;
    if (get_class_object(&kClsidKernelInformation, &kIidIKernelInformation, factory_.get(), &out) != kOk ||
        out == nullptr)
        throw ModuleError("the module does not create KernelInformation");
    info_ = static_cast<IKernelInformation*>(out);
    info_->Release();
}

std::unique_ptr<ReferenceHost> ReferenceHost::load(const std::string& module_path, DeviceProfile profile) {
    auto lib = std::make_shared<ModuleLibrary>(module_path);
    auto host = std::make_unique<ReferenceHost>(lib->get_class_object(), std::move(profile));
    host->library_ = std::move(lib);
    return host;
}

ReferenceHost::~ReferenceHost() {
    // Release everything the module may own code for before the library goes.
    by_object_.clear();
    for (ItemMap& m : items_) m.clear();
    model_.reset();
    info_.reset();
    method_contexts_ = nullptr;
}

Kernel* ReferenceHost::kernel() { return kernel_.get(); }
ComponentModel* ReferenceHost::component_model() { return cm_.get(); }
HostFactory* ReferenceHost::factory() { return factory_.get(); }

void ReferenceHost::init() {
    Ref<KeyedCollection> attrs = model_->GetCompilerAttrs();
    Ref<ItemRefList> commands(new ItemRefListImpl(&state_));
    Ref<ItemRefList> relations(new ItemRefListImpl(&state_));
    ComponentModel* cm = cm_.get();
    model_->InitVariables(cm, commands.get(), relations.get());
    model_->InitCommands(cm, commands.get(), relations.get());
    model_->InitCollections(cm, commands.get(), relations.get());
    model_->InitMenus(cm, commands.get(), relations.get());
    model_->InitEditDisplays(cm, commands.get(), relations.get());
    model_->InitMethods(cm, commands.get(), relations.get());
    model_->InitRelations(cm, commands.get(), relations.get());
    model_->InitArrays(cm, commands.get(), relations.get());
    for (std::int32_t i = 0; i < commands->Count(); ++i) command_list_.push_back(u8(commands->Item(i)->Name()));
    for (std::int32_t i = 0; i < relations->Count(); ++i) relation_list_.push_back(u8(relations->Item(i)->Name()));
}

ReferenceHost::ItemMap* ReferenceHost::items_of(ItemKind kind) {
    auto k = static_cast<std::size_t>(kind);
    return k < kKinds ? &items_[k] : nullptr;
}

const ReferenceHost::ItemMap* ReferenceHost::items_of(ItemKind kind) const {
    auto k = static_cast<std::size_t>(kind);
    return k < kKinds ? &items_[k] : nullptr;
}

const std::vector<std::string>& ReferenceHost::registered(ItemKind kind) const {
    static const std::vector<std::string> kNone;
    auto k = static_cast<std::size_t>(kind);
    return k < kKinds ? registered_[k] : kNone;
}

bool ReferenceHost::is_registered(std::string_view name, ItemKind kind) const {
    return find_item(name, kind) != nullptr;
}

void ReferenceHost::register_item(Item* item) {
    Ref<ItemRef> ref = item->GetRef();
    const auto kind = static_cast<ItemKind>(ref->Kind());
    ItemMap* items = items_of(kind);
    if (items == nullptr) throw HostError(kErrInvalidArg, "ItemRegistry.Register", "unknown item kind");
    Str name = ref->Name();
    auto it = items->find(StrView(name));
    if (it == items->end()) {
        registered_[static_cast<std::size_t>(kind)].push_back(u8(name));
        it = items->emplace(std::move(name), Entry{Ref<Item>(item), kind, nullptr}).first;
        it->second.name = &it->first;
        by_name8_[static_cast<std::size_t>(kind)].emplace(registered_[static_cast<std::size_t>(kind)].back(), &it->second);
    } else {
        by_object_.erase(it->second.item.get());
        it->second = Entry{Ref<Item>(item), kind, &it->first};  // a second Init registers a fresh object
    }
    by_object_[item] = &it->second;
}

Item* ReferenceHost::find_item(std::string_view name, ItemKind kind) const {
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kKinds) return nullptr;
    auto it = by_name8_[k].find(name);
    return it == by_name8_[k].end() ? nullptr : it->second->item.get();
}

Item* ReferenceHost::find_item(StrView name, ItemKind kind) const {
    const ItemMap* items = items_of(kind);
    if (items == nullptr) return nullptr;
    auto it = items->find(name);
    return it == items->end() ? nullptr : it->second.item.get();
}

ReferenceHost::Entry& ReferenceHost::entry(std::string_view name, ItemKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    auto it = k < kKinds ? by_name8_[k].find(name) : by_name8_[0].end();
    if (k >= kKinds || it == by_name8_[k].end())
        throw HostError(kErrInvalidArg, "ReferenceHost", "no " + kind_name(kind) + " named " + std::string(name));
    return *it->second;
}

void ReferenceHost::compute(Entry& e) {
    if (e.computing) return;  // a builder reaching back to the item it is building
    e.computing = true;
    struct Done {
        Entry& e;
        ~Done() { e.computing = false; }
    } done{e};
    const Str& n = *e.name;
    const ItemKind kind = e.kind;
    Kernel* k = kernel_.get();
    ComponentModel* cm = cm_.get();
    switch (kind) {
        case ItemKind::Variable: {
            Ref<Variable> obj(dynamic_cast<Variable*>(e.item.get()));
            model_->ComputeVarAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::Command: {
            Ref<Command> obj(dynamic_cast<Command*>(e.item.get()));
            model_->ComputeCmdAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::Menu: {
            Ref<Menu> obj(dynamic_cast<Menu*>(e.item.get()));
            model_->ComputeMenuAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::Method: {
            Ref<Method> obj(dynamic_cast<Method*>(e.item.get()));
            model_->ComputeMethodAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::RefreshRelation: {
            Ref<RefreshRelation> obj(dynamic_cast<RefreshRelation*>(e.item.get()));
            model_->ComputeRefreshSpecifier(k, cm, n, obj);
            break;
        }
        case ItemKind::UnitRelation: {
            Ref<UnitRelation> obj(dynamic_cast<UnitRelation*>(e.item.get()));
            model_->ComputeUnitSpecifier(k, cm, n, obj);
            break;
        }
        case ItemKind::ItemArray: {
            Ref<ItemArray> obj(dynamic_cast<ItemArray*>(e.item.get()));
            model_->ComputeArrayAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::Collection: {
            Ref<ItemCollection> obj(dynamic_cast<ItemCollection*>(e.item.get()));
            model_->ComputeCollectionAttrs(k, cm, n, obj);
            break;
        }
        case ItemKind::EditDisplay:
        case ItemKind::WriteAsOneRelation: break;
    }
    e.computed = true;
}

void ReferenceHost::ensure_computed(Item* item, ItemKind kind) {
    auto it = by_object_.find(item);
    if (it == by_object_.end() || it->second->kind != kind) return;  // not a registered object
    Entry& e = *it->second;
    if (e.computed) return;
    // A look-up made by a builder computes the item it reaches; that nested work is the host's
    // doing, not part of the calls the observed builder makes, so it stays out of the log.
    CallLog::Pause pause(state_.log);
    compute(e);
}

template <class T>
static Ref<T> as(Item* item) {
    return Ref<T>(dynamic_cast<T*>(item));
}

Ref<Variable> ReferenceHost::variable(std::string_view name) {
    Entry& e = entry(name, ItemKind::Variable);
    if (!e.computed) compute(e);
    return as<Variable>(e.item.get());
}

void ReferenceHost::forget_computed(ItemKind kind) {
    if (ItemMap* items = items_of(kind))
        for (auto& [name, e] : *items) e.computed = false;
}

Ref<Variable> ReferenceHost::recompute_variable(std::string_view name) {
    Entry& e = entry(name, ItemKind::Variable);
    compute(e);
    return as<Variable>(e.item.get());
}

bool ReferenceHost::variable_validity(std::string_view name) {
    Ref<Variable> v = variable(name);
    return model_->ComputeVarValidity(kernel_.get(), cm_.get(), u16(name), v) != kFalse;
}

Ref<Command> ReferenceHost::command(std::string_view name) {
    Entry& e = entry(name, ItemKind::Command);
    Ref<Command> fresh;
    {
        CallLog::Pause pause(state_.log);
        fresh = factory_->NewCommand();
        Ref<ItemRef> ref = factory_->NewItemRef();
        ref->Init(u16(name), static_cast<std::int32_t>(ItemKind::Command));
        fresh->SetRef(ref.get(), 0, 0);
    }
    by_object_.erase(e.item.get());
    e.item = Ref<Item>(fresh.get());
    by_object_[fresh.get()] = &e;
    e.computed = false;
    compute(e);
    return fresh;
}

#define DDC_GETTER(fn, T, kind)                                           \
    Ref<T> ReferenceHost::fn(std::string_view name) {                    \
        Entry& e = entry(name, kind);                                     \
        if (!e.computed) compute(e);                                       \
        return as<T>(e.item.get());                                       \
    }
DDC_GETTER(collection, ItemCollection, ItemKind::Collection)
DDC_GETTER(array, ItemArray, ItemKind::ItemArray)
DDC_GETTER(menu, Menu, ItemKind::Menu)
DDC_GETTER(method, Method, ItemKind::Method)
DDC_GETTER(unit_relation, UnitRelation, ItemKind::UnitRelation)
DDC_GETTER(refresh_relation, RefreshRelation, ItemKind::RefreshRelation)
#undef DDC_GETTER

Ref<Menu> ReferenceHost::recompute_menu(std::string_view name) {
    Entry& e = entry(name, ItemKind::Menu);
    compute(e);
    return as<Menu>(e.item.get());
}

bool ReferenceHost::method_validity(std::string_view name) {
    Ref<Method> m = method(name);
    return model_->ComputeMethodValidity(kernel_.get(), cm_.get(), u16(name), m) != kFalse;
}

Variant ReferenceHost::value(std::string_view name) {
    Ref<Variable> v = variable(name);
    CallLog::Pause pause(state_.log);
    return v->Value();
}

void ReferenceHost::set_value(std::string_view name, const Variant& v) {
    if (find_item(name, ItemKind::Variable) == nullptr)
        throw HostError(kErrInvalidArg, "ReferenceHost", "no variable named " + std::string(name));
    values_.set(std::string(name), v);
}

Ref<MethodContext> ReferenceHost::make_method_context(Unknown* obj, const Str& name) {
    if (!method_contexts_)
        throw HostError(kErrFail, "ComponentModel.GetMethodContext", "this host has no method runtime");
    return method_contexts_(obj, name);
}

void ReferenceHost::execute_method(std::string_view name, Bool16& in_abort) {
    Item* item = find_item(name, ItemKind::Method);
    Ref<Unknown> obj(item);
    if (!obj) obj = Ref<Unknown>(factory_->NewMethod().get());
    model_->ExecuteMethodBody(kernel_.get(), cm_.get(), u16(name), obj, in_abort);
}

}  // namespace ddc::runtime
