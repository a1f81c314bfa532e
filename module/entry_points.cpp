// The module's exported entry points: class factory and can-unload-now.
#include "host/module_api.h"
#include "module/dd_data_model.h"
#include "module/kernel_information.h"

using namespace ddc::host;

#define DDC_EXPORT extern "C" __attribute__((visibility("default")))

DDC_EXPORT std::int32_t DllGetClassObject(const Guid* clsid, const Guid* iid, HostFactory* factory, void** out) {
    if (out == nullptr || clsid == nullptr || iid == nullptr) return kErrPointer;
    *out = nullptr;
    if (*clsid == kClsidDDDataModel) {
        if (!(*iid == kIidIDDDataModel || *iid == kIidDDDataModelDefault)) return kNoInterface;
        if (factory == nullptr) return kErrPointer;
        IDDDataModel* obj = new ddc::module::DDDataModel(factory);
        obj->AddRef();
        *out = obj;
        return kOk;
    }
    if (*clsid == kClsidKernelInformation) {
        if (!(*iid == kIidIKernelInformation || *iid == kIidKernelInformationDefault)) return kNoInterface;
        IKernelInformation* obj = new ddc::module::KernelInformation(factory);
        obj->AddRef();
        *out = obj;
        return kOk;
    }
    return kClassNotAvailable;
}

DDC_EXPORT std::int32_t DllCanUnloadNow() { return ddc::module::live_objects() == 0 ? kOk : kFalse32; }
