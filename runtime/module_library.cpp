/*
 * Opens a module file with dlopen, resolves its entry points by name, and unloads it only when the
 * module reports that it may be unloaded.
 */
#include "runtime/module_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace ddc::runtime {

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
    struct stat st{};
    // stat comes first, so a missing path or a directory gets its own message rather than a
    // dlerror text.
    if (::stat(path.c_str(), &st) != 0) throw ModuleError("module file not found: " + path);
    if (!S_ISREG(st.st_mode)) throw ModuleError("not a module file: " + path);
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here; RTLD_LOCAL
    // keeps the module's symbols out of lookups made for other objects.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw ModuleError("cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
    get_class_object_ = reinterpret_cast<DllGetClassObjectFn>(symbol("DllGetClassObject"));
    can_unload_now_ = reinterpret_cast<DllCanUnloadNowFn>(symbol("DllCanUnloadNow"));
    register_server_ = reinterpret_cast<DllRegisterServerFn>(symbol("DllRegisterServer"));
    unregister_server_ = reinterpret_cast<DllUnregisterServerFn>(symbol("DllUnregisterServer"));
    // Only the two class factory entry points are required; a throwing constructor skips the
    // destructor, so the handle is closed here.
    if (get_class_object_ == nullptr || can_unload_now_ == nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw ModuleError("not a device description module (no class factory entry point): " + path);
    }
}

ModuleLibrary::~ModuleLibrary() {
    // Objects of the module still alive keep it loaded.
    if (handle_ && can_unload_now_ && can_unload_now_() == host::kOk) ::dlclose(handle_);
}

void* ModuleLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace ddc::runtime
