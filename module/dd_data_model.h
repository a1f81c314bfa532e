// DDDataModel: the front through which the host reaches every item of the device description.
#pragma once

#include "host/module_api.h"
#include "module/object_count.h"

namespace ddc::module {

using namespace ddc::host;

// Because it derives from Counted, each live instance raises the module's object count until it is
// destroyed, which keeps DllCanUnloadNow returning kFalse32. Counted also makes the class
// non-copyable.
class DDDataModel final : public IDDDataModel, private Counted {
public:
    // The factory is held in a Ref for the object's whole life. DllGetClassObject refuses a null
    // factory before it creates this class.
    explicit DDDataModel(HostFactory* factory) : factory_(factory) {}

    Ref<KeyedCollection> GetCompilerAttrs() override;
    // All Init methods share one signature. Each reads only what it needs: cm always, the commands
    // list in InitCommands, and the relations list in InitRelations.
    void InitVariables(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitCommands(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitCollections(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitMenus(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitEditDisplays(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitMethods(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitRelations(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    void InitArrays(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) override;
    // Each Compute method takes obj by reference and returns that same object once it has been
    // filled.
    Ref<ItemArray> ComputeArrayAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<ItemArray>& obj) override;
    Ref<Command> ComputeCmdAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Command>& obj) override;
    Ref<ItemCollection> ComputeCollectionAttrs(Kernel* k, ComponentModel* cm, const Str& name,
                                               Ref<ItemCollection>& obj) override;
    Ref<Unknown> ComputeEditDisplayAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj) override;
    Ref<Menu> ComputeMenuAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Menu>& obj) override;
    Ref<Method> ComputeMethodAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Method>& obj) override;
    Ref<RefreshRelation> ComputeRefreshSpecifier(Kernel* k, ComponentModel* cm, const Str& name,
                                                 Ref<RefreshRelation>& obj) override;
    Ref<UnitRelation> ComputeUnitSpecifier(Kernel* k, ComponentModel* cm, const Str& name,
                                           Ref<UnitRelation>& obj) override;
    Ref<Variable> ComputeVarAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) override;
    Ref<Unknown> ComputeWriteAsOneSpecifier(Kernel* k, ComponentModel* cm, const Str& name,
                                            Ref<Unknown>& obj) override;
    void ExecuteMethodBody(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj,
                           Bool16& in_abort) override;
    // The validity methods return the object's own Valid flag after the rule has run, not a
    // separate result.
    Bool16 ComputeMethodValidity(Kernel* k, ComponentModel* cm, const Str& name, Ref<Method>& obj) override;
    Ref<Variable> ComputeVarType(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) override;
    Bool16 ComputeVarValidity(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) override;

private:
    // Every Compute call hands factory_.get() to its builder through CallContext.
    Ref<HostFactory> factory_;
};

}  // namespace ddc::module
