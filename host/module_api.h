// The module's public classes and entry points as a host sees them.
#pragma once

#include <array>
#include <cstdint>

#include "host/services.h"

namespace ddc::host {

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;
    bool operator==(const Guid&) const = default;
};

// Class and interface ids.
inline constexpr Guid kClsidDDDataModel{0xF213D44F, 0xDF71, 0x44FB, {0x84, 0xB1, 0x7A, 0xD3, 0xEE, 0x76, 0xBF, 0x95}};
inline constexpr Guid kClsidKernelInformation{0x4F761781, 0x1F81, 0x4C72, {0xB5, 0xD5, 0x70, 0x21, 0x96, 0x7E, 0x3E, 0x89}};
inline constexpr Guid kIidIDDDataModel{0xA2BFC9E3, 0x753C, 0x4753, {0x97, 0x83, 0x14, 0x1C, 0xAB, 0x74, 0x46, 0x11}};
inline constexpr Guid kIidDDDataModelDefault{0x08AAA988, 0x9FBB, 0x4E08, {0x91, 0xAF, 0x39, 0x55, 0xB9, 0xD4, 0x40, 0x44}};
inline constexpr Guid kIidIKernelInformation{0x4D50156D, 0x83C6, 0x443F, {0x9E, 0x64, 0xEA, 0x9E, 0x2C, 0xF0, 0xCB, 0x36}};
inline constexpr Guid kIidKernelInformationDefault{0x7ACA544C, 0x58E4, 0x4F94, {0x80, 0xF9, 0x81, 0xB9, 0x06, 0x23, 0x2A, 0xBE}};
inline constexpr Guid kLibidModule{0x1CAC28BE, 0x9CC1, 0x4EB3, {0xB7, 0xF1, 0xBB, 0x23, 0xA4, 0x00, 0x35, 0x07}};
inline constexpr Guid kLibidDDCHartComps{0x5E86A626, 0x92F9, 0x11D4, {0x80, 0xF3, 0x00, 0xE0, 0x29, 0x12, 0x21, 0xF9}};

// The 23 operations, in interface order. Obj is passed by reference, in and out.
class IDDDataModel : public Unknown {
public:
    virtual Ref<KeyedCollection> GetCompilerAttrs() = 0;
    virtual void InitVariables(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitCommands(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitCollections(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitMenus(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitEditDisplays(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitMethods(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitRelations(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual void InitArrays(ComponentModel* cm, ItemRefList* commands, ItemRefList* relations) = 0;
    virtual Ref<ItemArray> ComputeArrayAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<ItemArray>& obj) = 0;
    virtual Ref<Command> ComputeCmdAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Command>& obj) = 0;
    virtual Ref<ItemCollection> ComputeCollectionAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<ItemCollection>& obj) = 0;
    virtual Ref<Unknown> ComputeEditDisplayAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj) = 0;
    virtual Ref<Menu> ComputeMenuAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Menu>& obj) = 0;
    virtual Ref<Method> ComputeMethodAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Method>& obj) = 0;
    virtual Ref<RefreshRelation> ComputeRefreshSpecifier(Kernel* k, ComponentModel* cm, const Str& name, Ref<RefreshRelation>& obj) = 0;
    virtual Ref<UnitRelation> ComputeUnitSpecifier(Kernel* k, ComponentModel* cm, const Str& name, Ref<UnitRelation>& obj) = 0;
    virtual Ref<Variable> ComputeVarAttrs(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) = 0;
    virtual Ref<Unknown> ComputeWriteAsOneSpecifier(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj) = 0;
    virtual void ExecuteMethodBody(Kernel* k, ComponentModel* cm, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) = 0;
    virtual Bool16 ComputeMethodValidity(Kernel* k, ComponentModel* cm, const Str& name, Ref<Method>& obj) = 0;
    virtual Ref<Variable> ComputeVarType(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) = 0;
    virtual Bool16 ComputeVarValidity(Kernel* k, ComponentModel* cm, const Str& name, Ref<Variable>& obj) = 0;
};

// Identity of the module, in interface order.
class IKernelInformation : public Unknown {
public:
    virtual Ref<Picture> ManufacturerIcon() = 0;
    virtual Str ManufacturerName() = 0;
    virtual Ref<Picture> DeviceIcon() = 0;
    virtual Str DeviceName() = 0;
    virtual Str DeviceDescription() = 0;
    virtual Str ExternalHelpFile() = 0;
    virtual Str StdMenuEntry(std::int32_t menu_id) = 0;
    virtual Str ExtMenuEntry(std::int32_t index) = 0;
    virtual void GetExtMenuDescription(std::int32_t index, std::int32_t& application_id, Str& name,
                                       Str& description) = 0;
    virtual Str ServerPath() = 0;
    virtual Str ServerName() = 0;
    virtual Str GetLocalVersion() = 0;
};

// Status codes of the entry points.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFalse32 = 1;
inline constexpr std::int32_t kClassNotAvailable = static_cast<std::int32_t>(0x80040111u);
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);

}  // namespace ddc::host

// Entry points the module exports (looked up with dlsym by these names).
extern "C" {
// Creates an instance of class `clsid` and returns it through `out` as interface `iid`
// (IDDDataModel or IKernelInformation, or the class's default interface as Unknown), with one
// reference owned by the caller. `factory` makes the host objects the instance creates later.
using DllGetClassObjectFn = std::int32_t (*)(const ddc::host::Guid* clsid, const ddc::host::Guid* iid,
                                             ddc::host::HostFactory* factory, void** out);
// kOk when no object of the module is alive, kFalse32 otherwise.
using DllCanUnloadNowFn = std::int32_t (*)();
// Record / remove the module's classes in the host's registry folder (UTF-8 path).
using DllRegisterServerFn = std::int32_t (*)(const char* registry_dir);
using DllUnregisterServerFn = std::int32_t (*)(const char* registry_dir);
}
