/*
 * Checks the kernel-information object and the records embedded in the module. Identity texts,
 * standard menu names, the server path and icons come from a host's info object; one object is
 * built with no factory to show that icons then throw while texts still work. Records are fetched
 * by type and id through DdcModuleRecord, both linked in and through symbols of the loaded module
 * file, and compared as bytes or as key=value text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/module_records.h"
#include "host/text.h"
#include "module/kernel_information.h"
#include "runtime/module_library.h"
#include "support/linked_host.h"

extern "C" std::int32_t DdcModuleRecord(const char*, std::int32_t, const void**, std::size_t*);

namespace ddc::test {
namespace {

using namespace ddc::host;
namespace fs = std::filesystem;

// Ids 1 to 6 and 12 have names; 0, the gap from 7 to 11, 13, negatives and both int limits all
// give an empty string.
TEST(KernelInformation, StdMenuEntry) {
    auto host = linked_host();
    const std::pair<std::int32_t, const char*> cases[] = {
        {1, "DTM_UpDownload_Menu"}, {2, "DTM_PrintOffline_Menu"}, {3, "DTM_PrintOnline_Menu"},
        {4, "DTM_Observe_Menu"},    {5, "DTM_Trend_Menu"},        {6, "__DDC__status_display"},
        {12, "__DDC__connection_menu"},
        {0, ""}, {7, ""}, {11, ""}, {13, ""}, {-1, ""}, {-12, ""}, {INT_MIN, ""}, {INT_MAX, ""},
    };
    for (const auto& [id, name] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(u8(host->info().StdMenuEntry(id)), name);
        // Every named standard menu but the status display is a registered menu.
        if (*name) {
            EXPECT_EQ(host->is_registered(name, ItemKind::Menu), id != 6);
        }
    }
}

TEST(KernelInformation, IdentityTexts) {
    auto host = linked_host();
    IKernelInformation& info = host->info();
    EXPECT_EQ(u8(info.ManufacturerName()), "Tarvex");
    EXPECT_EQ(u8(info.DeviceName()), "Quorvane / RKD640(2) / HART / FW 1.5z / Dev.Rev. 5");
    EXPECT_EQ(u8(info.DeviceDescription()), "Temperature");
    EXPECT_EQ(u8(info.ServerName()), "DDC11_B8_0501.dll");
    EXPECT_EQ(u8(info.GetLocalVersion()), " 1.4.188.39");  // the leading blank is part of it
    EXPECT_EQ(u8(info.ExternalHelpFile()), "");             // no help file
    // Every index tried, in range or not, gives an empty extended menu entry.
    for (std::int32_t i : {0, 1, 12, -1}) EXPECT_EQ(u8(info.ExtMenuEntry(i)), "") << i;
}

TEST(KernelInformation, GetExtMenuDescriptionLeavesOutputsAlone) {
    auto host = linked_host();
    for (std::int32_t index : {0, 1, 7, -3}) {
        SCOPED_TRACE(index);
        // Outputs start at sentinel values, so any write by GetExtMenuDescription would show.
        std::int32_t app = 4711;
        Str name = u"keep", description = u"also kept";
        host->info().GetExtMenuDescription(index, app, name, description);
        EXPECT_EQ(app, 4711);
        EXPECT_EQ(name, u"keep");
        EXPECT_EQ(description, u"also kept");
    }
}

// ServerPath is the folder of the file the code was loaded from: the test program when linked in,
// the module file when loaded.
TEST(KernelInformation, ServerPathIsTheFolderWithoutTrailingSeparator) {
    // A host loaded from the module file with a default device profile; its ServerPath must be the
    // folder holding the module file.
    auto loaded = runtime::ReferenceHost::load(DDC_MODULE_PATH, runtime::DeviceProfile{});
    const std::string path = u8(loaded->info().ServerPath());
    EXPECT_EQ(fs::path(path), fs::absolute(DDC_MODULE_PATH).lexically_normal().parent_path());
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.back(), '/');
    // For the linked host the path is only checked to be an existing folder without a trailing
    // '/'.
    const std::string linked = u8(linked_host()->info().ServerPath());
    EXPECT_TRUE(fs::is_directory(linked));
    EXPECT_NE(linked.back(), '/');
}

TEST(KernelInformation, IconsAreNewPicturesOnEveryCall) {
    auto host = linked_host();
    struct Case {
        const char* which;
        // A pointer to member function, so both icon getters run through the same loop.
        Ref<Picture> (IKernelInformation::*get)();
        std::int32_t size;
    };
    const Case cases[] = {{"maker", &IKernelInformation::ManufacturerIcon, 32},
                          {"device", &IKernelInformation::DeviceIcon, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        // Two calls must give two distinct Picture objects with identical pixels.
        Ref<Picture> a = (host->info().*c.get)(), b = (host->info().*c.get)();
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->Width(), c.size);
        EXPECT_EQ(a->Height(), c.size);
        EXPECT_EQ(a->BitsPerPixel(), 24);
        // At 24 bits per pixel each pixel takes three bytes: 32 * 32 * 3 = 3072 bytes for one icon
        // and 48 * 48 * 3 = 6912 for the other.
        ASSERT_EQ(a->Pixels().size(), static_cast<std::size_t>(c.size * c.size * 3));
        EXPECT_EQ(a->Pixels(), b->Pixels());
        std::map<std::vector<std::uint8_t>, int> colours;
        // Counts distinct RGB triples; needing at least three rules out a blank or two-tone image.
        for (std::size_t i = 0; i < a->Pixels().size(); i += 3)
            ++colours[{a->Pixels()[i], a->Pixels()[i + 1], a->Pixels()[i + 2]}];
        EXPECT_GE(colours.size(), 3u) << "a picture, not a blank";
    }
}

TEST(KernelInformation, IconsFailCleanlyWithoutFactory) {
    // With a null factory the icon getters throw HostError instead of crashing, while text getters
    // need no factory.
    Ref<IKernelInformation> info(new module::KernelInformation(nullptr));
    EXPECT_THROW(info->ManufacturerIcon(), HostError);
    EXPECT_THROW(info->DeviceIcon(), HostError);
    EXPECT_EQ(u8(info->ManufacturerName()), "Tarvex");
}

// Copies the record's bytes into a vector, or returns an empty vector when the lookup gives
// anything but kOk.
std::vector<std::uint8_t> record(const char* type, std::int32_t id) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (DdcModuleRecord(type, id, &data, &size) != kOk) return {};
    auto p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

// Splits the text at '\n' into lines and each line at its first '=' into key and value; emplace
// keeps the first value if a key repeats.
std::map<std::string, std::string> key_values(const std::vector<std::uint8_t>& bytes) {
    std::map<std::string, std::string> out;
    std::string text(bytes.begin(), bytes.end());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        std::size_t eq = line.find('=');
        out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

TEST(ModuleRecords, InterfaceIdRecordsByteByByte) {
    // Length 16 little-endian, then data1, data2, data3 little-endian and data4 as is.
    EXPECT_EQ(record("_IID_DDDATAMODEL", 1),
              (std::vector<std::uint8_t>{0x10, 0x00, 0x00, 0x00, 0x88, 0xA9, 0xAA, 0x08, 0xBB, 0x9F, 0x08, 0x4E,
                                         0x91, 0xAF, 0x39, 0x55, 0xB9, 0xD4, 0x40, 0x44}));
    EXPECT_EQ(record("_IID_KERNELINFORMATION", 1),
              (std::vector<std::uint8_t>{0x10, 0x00, 0x00, 0x00, 0x4C, 0x54, 0xCA, 0x7A, 0xE4, 0x58, 0x94, 0x4F,
                                         0x80, 0xF9, 0x81, 0xB9, 0x06, 0x23, 0x2A, 0xBE}));
}

TEST(ModuleRecords, StringVersionAndTypeLibrary) {
    std::vector<std::uint8_t> s = record("STRING", 1000);
    // The string equals the text exactly, so the record's size covers just the characters, with no
    // terminator.
    EXPECT_EQ(std::string(s.begin(), s.end()), "TARVEX");
    const std::map<std::string, std::string> version = {
        {"FixedFileVersion", "1.4.188.39"},
        {"FixedProductVersion", "1.4.0.188"},
        {"FileType", "dynamic-link library for 32-bit Windows"},
        {"Translation", "0409 04B0"},
        {"CompanyName", "Tarvex"},
        {"ProductName", "Quorvane / RKD640(2) / HART / FW 1.5z "},
        {"FileVersion", "1.04.0188"},
        {"ProductVersion", "1.4.188.39"},
        {"InternalName", "DDC11_B8_0501"},
        {"OriginalFilename", "DDC11_B8_0501.dll"},
        {"OLESelfRegister", ""},
    };
    // Whole-map comparison, so the VERSION record must hold exactly these keys; OLESelfRegister is
    // present with an empty value.
    EXPECT_EQ(key_values(record("VERSION", 1)), version);
    auto lib = key_values(record("TYPELIB", 1));
    EXPECT_EQ(lib["Name"], "DDC11_B8_0501");
    EXPECT_EQ(lib["LibraryId"], "{1CAC28BE-9CC1-4EB3-B7F1-BB23A4003507}");
    EXPECT_EQ(lib["Version"], "1.0");
    EXPECT_EQ(lib["Locale"], "1033");
}

TEST(ModuleRecords, IconRecordsAndLookUpErrors) {
    // Each row holds a group id, the icon id that group points to, and the icon's edge length in
    // pixels.
    const std::tuple<std::int32_t, std::int32_t, std::uint8_t> groups[] = {{100, 1, 32}, {101, 2, 48}};
    for (const auto& [group, icon, size] : groups) {
        SCOPED_TRACE(group);
        // The ten-byte group record carries the row's icon id, its size twice and 24 bits per
        // pixel.
        EXPECT_EQ(record("GROUP_ICON", group), (std::vector<std::uint8_t>{1, 0, static_cast<std::uint8_t>(icon), 0,
                                                                         size, 0, size, 0, 24, 0}));
        std::vector<std::uint8_t> image = record("ICON", icon);
        // An icon record is a 12-byte header followed by the raw pixels: 12 + 32 * 32 * 3 = 3084
        // bytes for the 32-pixel icon.
        ASSERT_EQ(image.size(), 12u + size * size * 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 12),
                  (std::vector<std::uint8_t>{size, 0, 0, 0, size, 0, 0, 0, 24, 0, 0, 0}));
    }
    const void* data = nullptr;
    std::size_t size = 0;
    // An unknown id and a type in the wrong case both give kFalse32, not an error, so type names
    // match case-sensitively; a null output or type pointer gives kErrPointer.
    EXPECT_EQ(DdcModuleRecord("STRING", 1001, &data, &size), kFalse32);
    EXPECT_EQ(DdcModuleRecord("string", 1000, &data, &size), kFalse32);
    EXPECT_EQ(DdcModuleRecord("STRING", 1000, nullptr, &size), kErrPointer);
    EXPECT_EQ(DdcModuleRecord(nullptr, 1000, &data, &size), kErrPointer);
}

// A host finds the records in the module file by name, and can walk all of them.
TEST(ModuleRecords, ExportedFromTheModuleFile) {
    runtime::ModuleLibrary lib(DDC_MODULE_PATH);
    // Both functions are looked up by name in the loaded file; walk hands out records by position
    // until it stops returning kOk.
    auto find = reinterpret_cast<DdcModuleRecordFn>(lib.symbol(kDdcModuleRecordSymbol));
    auto walk = reinterpret_cast<DdcModuleRecordAtFn>(lib.symbol(kDdcModuleRecordAtSymbol));
    ASSERT_TRUE(find && walk);
    std::vector<std::pair<std::string, std::int32_t>> all;
    const char* type = nullptr;
    std::int32_t id = 0;
    const void* data = nullptr;
    std::size_t size = 0;
    for (std::size_t i = 0; walk(i, &type, &id, &data, &size) == kOk; ++i) all.emplace_back(type, id);
    // The walk must list all nine records in exactly this order.
    EXPECT_EQ(all, (std::vector<std::pair<std::string, std::int32_t>>{
                       {"TYPELIB", 1}, {"_IID_DDDATAMODEL", 1}, {"_IID_KERNELINFORMATION", 1}, {"GROUP_ICON", 100},
                       {"GROUP_ICON", 101}, {"ICON", 1}, {"ICON", 2}, {"STRING", 1000}, {"VERSION", 1}}));
    ASSERT_EQ(find("_IID_DDDATAMODEL", 1, &data, &size), kOk);
    // 20 bytes: the four-byte length prefix plus the 16 id bytes checked above.
    EXPECT_EQ(size, 20u);
}

}  // namespace
}  // namespace ddc::test
