// Loads a module file with dlopen and finds its entry points.
#pragma once

#include <stdexcept>
#include <string>

#include "host/module_api.h"

namespace ddc::runtime {

class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleLibrary {
public:
    // Throws ModuleError naming the file and what is wrong (missing, not loadable, not a module).
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const std::string& path() const { return path_; }
    DllGetClassObjectFn get_class_object() const { return get_class_object_; }
    DllCanUnloadNowFn can_unload_now() const { return can_unload_now_; }
    DllRegisterServerFn register_server() const { return register_server_; }      // may be null
    DllUnregisterServerFn unregister_server() const { return unregister_server_; }  // may be null
    void* symbol(const char* name) const;  // null when absent

private:
    std::string path_;
    void* handle_ = nullptr;
    DllGetClassObjectFn get_class_object_ = nullptr;
    DllCanUnloadNowFn can_unload_now_ = nullptr;
    DllRegisterServerFn register_server_ = nullptr;
    DllUnregisterServerFn unregister_server_ = nullptr;
};

}  // namespace ddc::runtime
