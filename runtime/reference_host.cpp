/*
 * Builds a host around one loaded module. The constructor points HostState at the value store,
 * makes the services handed to the module, obtains the data model and kernel information objects
 * through the module's class factory, and binds the item store to them. init then runs the model's
 * registration passes. After that, the look-ups compute items on demand through the item store and
 * return them as typed Refs. Teardown releases every module-made object before the library itself
 * goes.
 */
#include "runtime/reference_host.h"

#include "runtime/module_library.h"

namespace ddc::runtime {

ReferenceHost::ReferenceHost(DllGetClassObjectFn get_class_object, DeviceProfile profile)
    : profile_(std::move(profile)) {
    // The store must be reachable through HostState before the services exist, because variables
    // reach values through st_->values.
    state_.values = &values_;
    // The services must exist before any class object is requested, since factory() reads them and
    // its result goes to the module's class factory.
    services_ = make_host_services(state_, items_, errors_, *this);
    if (get_class_object == nullptr) throw ModuleError("no class factory");
    void* out = nullptr;
    if (get_class_object(&kClsidDDDataModel, &kIidIDDDataModel, factory(), &out) != kOk || out == nullptr)
        throw ModuleError("the module does not create DDDataModel");
    model_ = static_cast<IDDDataModel*>(out);
    model_->Release();  // the Ref took its own reference
    out = nullptr;
    if (get_class_object(&kClsidKernelInformation, &kIidIKernelInformation, factory(), &out) != kOk ||
        out == nullptr)
        throw ModuleError("the module does not create KernelInformation");
    info_ = static_cast<IKernelInformation*>(out);
    info_->Release();
    // Binding waits until both class objects and the services exist.
    items_.bind(model_.get(), kernel(), component_model());
}

std::unique_ptr<ReferenceHost> ReferenceHost::load(const std::string& module_path, DeviceProfile profile) {
    auto lib = std::make_shared<ModuleLibrary>(module_path);
    // If construction throws, lib is still held here, so the module stays loaded while the partly
    // built host unwinds. On success, the host takes the library over.
    auto host = std::make_unique<ReferenceHost>(lib->get_class_object(), std::move(profile));
    host->library_ = std::move(lib);
    return host;
}

ReferenceHost::~ReferenceHost() {
    // Release everything the module may own code for before the library goes.
    items_.clear();
    model_.reset();
    info_.reset();
    method_contexts_ = nullptr;
}

void ReferenceHost::init() {
    Ref<KeyedCollection> attrs = model_->GetCompilerAttrs();
    Ref<ItemRefList> commands(new ItemRefListImpl(&state_));
    Ref<ItemRefList> relations(new ItemRefListImpl(&state_));
    ComponentModel* cm = component_model();
    // The same two lists go to all eight Init calls in a fixed order. Afterwards, their names are
    // copied out as UTF-8, in list order.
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

// The store has checked that a computed item is of its kind's type.
template <class T>
static Ref<T> as(Item* item) {
    return Ref<T>(static_cast<T*>(item));
}

Ref<Variable> ReferenceHost::variable(std::string_view name) {
    return as<Variable>(items_.get(name, ItemKind::Variable));
}

Ref<Variable> ReferenceHost::recompute_variable(std::string_view name) {
    return as<Variable>(items_.recompute(name, ItemKind::Variable));
}

bool ReferenceHost::variable_validity(std::string_view name) {
    // The validity builder sets nothing but the validity, on whatever it starts from; a variable
    // not computed yet is judged on a fresh object of its own, leaving its other attributes to be
    // computed when they are wanted.
    Ref<Variable> v = items_.computed(name, ItemKind::Variable) ? variable(name) : factory()->NewVariable();
    return model_->ComputeVarValidity(kernel(), component_model(), u16(name), v) != kFalse;
}

Ref<Command> ReferenceHost::command(std::string_view name) {
    Ref<Command> fresh;
    items_.rebuild(name, ItemKind::Command, [&] {
        // The pause keeps the objects created here out of the call log.
        CallLog::Pause pause(state_.log);
        fresh = factory()->NewCommand();
        Ref<ItemRef> ref = factory()->NewItemRef();
        ref->Init(u16(name), static_cast<std::int32_t>(ItemKind::Command));
        fresh->SetRef(ref.get(), 0, 0);
        return Ref<Item>(fresh.get());
    });
    // fresh is the object the builder made during this call, so each call returns a newly computed
    // command.
    return fresh;
}

Ref<ItemCollection> ReferenceHost::collection(std::string_view name) {
    return as<ItemCollection>(items_.get(name, ItemKind::Collection));
}

Ref<ItemArray> ReferenceHost::array(std::string_view name) {
    return as<ItemArray>(items_.get(name, ItemKind::ItemArray));
}

Ref<Menu> ReferenceHost::menu(std::string_view name) { return as<Menu>(items_.get(name, ItemKind::Menu)); }

Ref<Menu> ReferenceHost::recompute_menu(std::string_view name) {
    return as<Menu>(items_.recompute(name, ItemKind::Menu));
}

Ref<Method> ReferenceHost::method(std::string_view name) { return as<Method>(items_.get(name, ItemKind::Method)); }

bool ReferenceHost::method_validity(std::string_view name) {
    // Unlike variable_validity, this computes the method through the store before judging it.
    Ref<Method> m = method(name);
    return model_->ComputeMethodValidity(kernel(), component_model(), u16(name), m) != kFalse;
}

Ref<UnitRelation> ReferenceHost::unit_relation(std::string_view name) {
    return as<UnitRelation>(items_.get(name, ItemKind::UnitRelation));
}

Ref<RefreshRelation> ReferenceHost::refresh_relation(std::string_view name) {
    return as<RefreshRelation>(items_.get(name, ItemKind::RefreshRelation));
}

Variant ReferenceHost::value(std::string_view name) {
    // A value the store holds needs nothing of the variable's attributes; only one never set takes
    // the default of the variable's type.
    if (values_.has(name) && find_item(name, ItemKind::Variable) != nullptr) return values_.get(name, nullptr);
    Ref<Variable> v = variable(name);
    // Keeps Value's own call out of the log.
    CallLog::Pause pause(state_.log);
    return v->Value();
}

void ReferenceHost::set_value(std::string_view name, const Variant& v) {
    // Only names registered as variables may be written here, although the store itself accepts
    // any name.
    if (find_item(name, ItemKind::Variable) == nullptr)
        throw HostError(kErrInvalidArg, "ReferenceHost", "no variable named " + std::string(name));
    values_.set(name, v);
}

Ref<MethodContext> ReferenceHost::make_method_context(Unknown* obj, const Str& name) {
    if (!method_contexts_)
        throw HostError(kErrFail, "ComponentModel.GetMethodContext", "this host has no method runtime");
    return method_contexts_(obj, name);
}

void ReferenceHost::execute_method(std::string_view name, Bool16& in_abort) {
    Item* item = find_item(name, ItemKind::Method);
    Ref<Unknown> obj(item);
    // find_item does not run the builder, so a registered method is passed as it stands. A name
    // with no registered method gets a fresh factory object instead.
    if (!obj) obj = Ref<Unknown>(factory()->NewMethod().get());
    model_->ExecuteMethodBody(kernel(), component_model(), u16(name), obj, in_abort);
}

}  // namespace ddc::runtime
