// Loading the module file, and what a host sees when the file is not a module.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "runtime/module_library.h"
#include "runtime/reference_host.h"

namespace {

using ddc::runtime::ModuleError;
using ddc::runtime::ModuleLibrary;

// can_unload_now gives kOk only while no object from the class factory is alive; the host in the
// inner block holds one, so the result goes to kFalse32 and back.
TEST(ModuleLoader, LoadsTheModuleAndUnloadsWhenNoObjectIsAlive) {
    ModuleLibrary lib(DDC_MODULE_PATH);
    ASSERT_NE(lib.get_class_object(), nullptr);
    EXPECT_EQ(lib.can_unload_now()(), ddc::host::kOk);
    {
        ddc::runtime::ReferenceHost host(lib.get_class_object(), ddc::runtime::DeviceProfile{});
        EXPECT_EQ(lib.can_unload_now()(), ddc::host::kFalse32);
    }
    EXPECT_EQ(lib.can_unload_now()(), ddc::host::kOk);
}

// Each bad path throws ModuleError, and the message must name the cause: a file that is not a
// module, a missing path, and a folder.
TEST(ModuleLoader, RefusesFilesThatAreNotModules) {
    const std::string text = ::testing::TempDir() + "not_a_module.dll";
    std::ofstream(text) << "hello";
    struct Case {
        std::string path;
        std::string says;
    };
    for (const Case& c : {Case{text, "cannot load module"}, Case{"/no/such/file.dll", "not found"},
                          Case{"/tmp", "not a module file"}}) {
        SCOPED_TRACE(c.path);
        try {
            ModuleLibrary lib(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const ModuleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::remove(text.c_str());
}

TEST(ModuleLoader, ClassFactoryRefusesUnknownClassesAndInterfaces) {
    ModuleLibrary lib(DDC_MODULE_PATH);
    // out starts non-null so the test can see that the factory clears it on failure.
    void* out = reinterpret_cast<void*>(1);
    const ddc::host::Guid other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(lib.get_class_object()(&other, &ddc::host::kIidIDDDataModel, nullptr, &out),
              ddc::host::kClassNotAvailable);
    EXPECT_EQ(out, nullptr);
    // A known class asked for an unknown interface gives kNoInterface, a status separate from the
    // unknown-class one.
    EXPECT_EQ(lib.get_class_object()(&ddc::host::kClsidDDDataModel, &other, nullptr, &out), ddc::host::kNoInterface);
}

}  // namespace
