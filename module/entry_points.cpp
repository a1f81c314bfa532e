// The module's exported entry points: class factory, can-unload-now, self-registration and the
// constant records.
#include <algorithm>
#include <string>

#include "catalogue_base/access_codes.h"
#include "host/module_api.h"
#include "host/module_records.h"
#include "module/dd_data_model.h"
#include "module/identity.h"
#include "module/kernel_information.h"
#include "module/registration.h"

using namespace ddc::host;

// C linkage plus default visibility export these functions under their plain names.
#define DDC_EXPORT extern "C" __attribute__((visibility("default")))

// The pointers are checked first, and *out is cleared before any class test. So every later
// failure leaves *out null, and kClassNotAvailable covers any unknown class id.
DDC_EXPORT std::int32_t DllGetClassObject(const Guid* clsid, const Guid* iid, HostFactory* factory, void** out) {
    if (out == nullptr || clsid == nullptr || iid == nullptr) return kErrPointer;
    *out = nullptr;
    if (*clsid == kClsidDDDataModel) {
        if (!(*iid == kIidIDDDataModel || *iid == kIidDDDataModelDefault)) return kNoInterface;
        // DDDataModel demands a factory. KernelInformation below accepts a null one, and only its
        // picture methods then throw.
        if (factory == nullptr) return kErrPointer;
        IDDDataModel* obj = new ddc::module::DDDataModel(factory);
        // The new object gets one reference here, and the caller owns it through *out.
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

// Unloading is allowed only when no Counted object is alive.
DDC_EXPORT std::int32_t DllCanUnloadNow() { return ddc::module::live_objects() == 0 ? kOk : kFalse32; }

DDC_EXPORT std::int32_t DllRegisterServer(const char* registry_dir) { return ddc::module::register_server(registry_dir); }

DDC_EXPORT std::int32_t DllUnregisterServer(const char* registry_dir) {
    return ddc::module::unregister_server(registry_dir);
}

DDC_EXPORT std::int32_t DdcModuleRecord(const char* type, std::int32_t id, const void** data, std::size_t* size) {
    if (type == nullptr || data == nullptr || size == nullptr) return kErrPointer;
    // Returns the first record whose type and id both match. The data pointer points into static
    // storage that outlives the call.
    const auto* r = ddc::module::identity::find_record(type, id);
    if (r == nullptr) return kFalse32;
    *data = r->bytes.data();
    *size = r->bytes.size();
    return kOk;
}

DDC_EXPORT std::int32_t DdcModuleRecordAt(std::size_t index, const char** type, std::int32_t* id, const void** data,
                                          std::size_t* size) {
    if (type == nullptr || id == nullptr || data == nullptr || size == nullptr) return kErrPointer;
    auto all = ddc::module::identity::records();
    // Indices run from 0 to one less than the record count; any index past the end ends the
    // enumeration with kFalse32.
    if (index >= all.size()) return kFalse32;
    *type = all[index].type.data();
    *id = all[index].id;
    *data = all[index].bytes.data();
    *size = all[index].bytes.size();
    return kOk;
}

namespace {

// Copies `text` into a host's buffer (truncated, always terminated); kErrPointer for a null buffer
// with a size.
std::int32_t copy_out(const std::string& text, char* buffer, std::size_t size) {
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator. For example, text "abc" with size 3 gives n = 2 and
        // a buffer holding "ab" plus a null byte.
        const std::size_t n = std::min(text.size(), size - 1);
        text.copy(buffer, n);
        buffer[n] = '\0';
    } else if (buffer == nullptr && size > 0) {
        return kErrPointer;
    }
    return kOk;
}

}  // namespace

DDC_EXPORT std::int32_t DdcSettingsProblem(char* buffer, std::size_t size) {
    const std::string& problem = ddc::module::access_codes_problem();
    if (const std::int32_t r = copy_out(problem, buffer, size); r != kOk) return r;
    // After copying, the status reports whether a problem exists: kOk when the text is empty,
    // kFalse32 otherwise.
    return problem.empty() ? kOk : kFalse32;
}

DDC_EXPORT std::int32_t DdcAccessCodesSource(char* buffer, std::size_t size) {
    // The source is copied out, but the status comes from the problem text, not from the source.
    if (const std::int32_t r = copy_out(ddc::module::access_codes_file(), buffer, size); r != kOk) return r;
    return ddc::module::access_codes_problem().empty() ? kOk : kFalse32;
}
