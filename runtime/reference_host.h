// The reference host around one loaded module: what the rest of the code uses of the item store
// (item_store.h), the services handed to the module (host_services.h) and the value store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/module_api.h"
#include "runtime/call_log.h"
#include "runtime/device_profile.h"
#include "runtime/host_services.h"
#include "runtime/item_store.h"
#include "runtime/objects.h"
#include "runtime/value_store.h"

namespace ddc::runtime {

class ModuleLibrary;

class ReferenceHost {
public:
    using MethodContextFactory = std::function<Ref<MethodContext>(Unknown* obj, const Str& name)>;

    // Creates the module's two classes through its class factory; `profile` is what the host knows
    // of the device beyond its descriptions (the empty profile for a module it knows nothing of).
    ReferenceHost(DllGetClassObjectFn get_class_object, DeviceProfile profile);
    // Loads the module file and keeps it loaded while the host lives.
    static std::unique_ptr<ReferenceHost> load(const std::string& module_path, DeviceProfile profile);
    ~ReferenceHost();
    ReferenceHost(const ReferenceHost&) = delete;
    ReferenceHost& operator=(const ReferenceHost&) = delete;

    // GetCompilerAttrs, then the eight Init operations in interface order.
    void init();

    IDDDataModel& model() { return *model_; }
    IKernelInformation& info() { return *info_; }
    Kernel* kernel() { return services_.kernel.get(); }
    ComponentModel* component_model() { return services_.component_model.get(); }
    HostFactory* factory() { return services_.factory.get(); }
    const ModuleLibrary* library() const { return library_.get(); }
    const DeviceProfile& profile() const { return profile_; }
    // Whether `name` holds an access code (masked in traces, logs, errors and data sets).
    bool is_secret(std::string_view name) const { return profile_.is_secret(name); }

    const std::vector<std::string>& registered(ItemKind kind) const { return items_.registered(kind); }
    const std::vector<std::string>& command_list() const { return command_list_; }
    const std::vector<std::string>& relation_list() const { return relation_list_; }
    bool is_registered(std::string_view name, ItemKind kind) const { return items_.find(name, kind) != nullptr; }
    // Registers an item the module does not (tests, host-side extensions).
    void register_item(Item* item) { items_.add(item); }

    // Items, computed on first use; recompute_* runs the builder again on the same object.
    Ref<Variable> variable(std::string_view name);
    Ref<Variable> recompute_variable(std::string_view name);
    bool variable_validity(std::string_view name);  // ComputeVarValidity
    // The items of `kind` computed so far are computed again on their next look-up: the values
    // their rules read have changed (several values given at once, in any order).
    void forget_computed(ItemKind kind) { items_.forget_computed(kind); }
    Ref<Command> command(std::string_view name);  // always a fresh object, just computed
    Ref<ItemCollection> collection(std::string_view name);
    Ref<ItemArray> array(std::string_view name);
    Ref<Menu> menu(std::string_view name);
    Ref<Menu> recompute_menu(std::string_view name);
    Ref<Method> method(std::string_view name);
    bool method_validity(std::string_view name);
    Ref<UnitRelation> unit_relation(std::string_view name);
    Ref<RefreshRelation> refresh_relation(std::string_view name);

    Variant value(std::string_view name);
    void set_value(std::string_view name, const Variant& v);
    ValueStore& values() { return values_; }

    const std::vector<std::string>& errors() const { return errors_.texts(); }
    void clear_errors() { errors_.clear(); }
    // Drops the texts reported after the first `count` (a host probing commands on its own behalf).
    void discard_errors_from(std::size_t count) { errors_.discard_from(count); }
    CallLog& log() { return state_.log; }
    // While one lives, the module's reports are not kept (a host probing on its own behalf).
    class MuteErrors {
    public:
        explicit MuteErrors(ReferenceHost& host) : host_(host) { host_.errors_.mute(); }
        ~MuteErrors() { host_.errors_.unmute(); }
        MuteErrors(const MuteErrors&) = delete;
        MuteErrors& operator=(const MuteErrors&) = delete;

    private:
        ReferenceHost& host_;
    };

    void set_method_context_factory(MethodContextFactory f) { method_contexts_ = std::move(f); }
    // Runs a method body through ExecuteMethodBody with a fresh host object as Obj.
    void execute_method(std::string_view name, Bool16& in_abort);

    // Internal: what the services handed to the module do.
    Item* find_item(std::string_view name, ItemKind kind) const { return items_.find(name, kind); }
    Item* find_item(StrView name, ItemKind kind) const { return items_.find(name, kind); }
    void ensure_computed(Item* item, ItemKind kind) { items_.ensure_computed(item, kind); }
    void report_error(const Str& text) { errors_.report(text); }
    Ref<MethodContext> make_method_context(Unknown* obj, const Str& name);

private:
    std::shared_ptr<ModuleLibrary> library_;  // destroyed last
    const DeviceProfile profile_;
    HostState state_;
    ValueStore values_;
    ItemStore items_{state_.log};
    ReportedErrors errors_;
    HostServices services_;
    Ref<IDDDataModel> model_;
    Ref<IKernelInformation> info_;
    std::vector<std::string> command_list_, relation_list_;
    MethodContextFactory method_contexts_;
};

}  // namespace ddc::runtime
