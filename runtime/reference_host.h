// The reference host: item store, registry, kernel look-ups, error log, value store and the factory
// of host objects, around one loaded module.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/module_api.h"
#include "runtime/call_log.h"
#include "runtime/device_profile.h"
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
    Kernel* kernel();
    ComponentModel* component_model();
    HostFactory* factory();
    const ModuleLibrary* library() const { return library_.get(); }
    const DeviceProfile& profile() const { return profile_; }
    // Whether `name` holds an access code (masked in traces, logs, errors and data sets).
    bool is_secret(std::string_view name) const { return profile_.is_secret(name); }

    const std::vector<std::string>& registered(ItemKind kind) const;
    const std::vector<std::string>& command_list() const { return command_list_; }
    const std::vector<std::string>& relation_list() const { return relation_list_; }
    bool is_registered(std::string_view name, ItemKind kind) const;
    // Registers an item the module does not (tests, host-side extensions).
    void register_item(Item* item);

    // Items, computed on first use; recompute_* runs the builder again on the same object.
    Ref<Variable> variable(std::string_view name);
    Ref<Variable> recompute_variable(std::string_view name);
    bool variable_validity(std::string_view name);  // ComputeVarValidity
    // The items of `kind` computed so far are computed again on their next look-up: the values
    // their rules read have changed (several values given at once, in any order).
    void forget_computed(ItemKind kind);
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

    const std::vector<std::string>& errors() const { return errors_; }
    void clear_errors() { errors_.clear(); }
    // Drops the texts reported after the first `count` (a host probing commands on its own behalf).
    void discard_errors_from(std::size_t count) {
        if (count < errors_.size()) errors_.resize(count);
    }
    CallLog& log() { return state_.log; }
    // While one lives, the module's reports are not kept (a host probing on its own behalf).
    class MuteErrors {
    public:
        explicit MuteErrors(ReferenceHost& host) : host_(host) { ++host_.errors_muted_; }
        ~MuteErrors() { --host_.errors_muted_; }
        MuteErrors(const MuteErrors&) = delete;
        MuteErrors& operator=(const MuteErrors&) = delete;

    private:
        ReferenceHost& host_;
    };

    void set_method_context_factory(MethodContextFactory f) { method_contexts_ = std::move(f); }
    // Runs a method body through ExecuteMethodBody with a fresh host object as Obj.
    void execute_method(std::string_view name, Bool16& in_abort);

    // Internal: used by the Kernel and the registry.
    Item* find_item(std::string_view name, ItemKind kind) const;
    Item* find_item(StrView name, ItemKind kind) const;
    void ensure_computed(Item* item, ItemKind kind);
    void report_error(const Str& text) {
        if (errors_muted_ == 0) errors_.push_back(u8(text));
    }
    Ref<MethodContext> make_method_context(Unknown* obj, const Str& name);

private:
    struct Entry {
        Ref<Item> item;
        ItemKind kind;
        const Str* name;  // the map's key
        bool computed = false;
        bool computing = false;
    };
    Entry& entry(std::string_view name, ItemKind kind);
    void compute(Entry& e);

    std::shared_ptr<ModuleLibrary> library_;  // destroyed last
    const DeviceProfile profile_;
    HostState state_;
    ValueStore values_;
    Ref<HostFactory> factory_;
    Ref<Kernel> kernel_;
    Ref<ComponentModel> cm_;
    Ref<IDDDataModel> model_;
    Ref<IKernelInformation> info_;
    // Keyed by the UTF-16 name, as the module's references carry it: look-ups convert nothing.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(StrView s) const noexcept { return std::hash<StrView>{}(s); }
    };
    using ItemMap = std::unordered_map<Str, Entry, NameHash, std::equal_to<>>;
    static constexpr std::size_t kKinds = 10;
    // One map per item kind (node-based, so Entry references stay valid while items are added).
    ItemMap* items_of(ItemKind kind);
    const ItemMap* items_of(ItemKind kind) const;
    std::array<ItemMap, kKinds> items_;
    // The same entries by their UTF-8 name: the host's own look-ups (every value read or set)
    // convert nothing either.
    struct Name8Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::array<std::unordered_map<std::string, Entry*, Name8Hash, std::equal_to<>>, kKinds> by_name8_;
    std::array<std::vector<std::string>, kKinds> registered_;
    std::unordered_map<const Item*, Entry*> by_object_;  // registered objects, for ensure_computed
    std::vector<std::string> command_list_, relation_list_;
    std::vector<std::string> errors_;
    int errors_muted_ = 0;
    MethodContextFactory method_contexts_;
};

}  // namespace ddc::runtime
