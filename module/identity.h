// The module's identity: names, versions, type library and the records a host reads from the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/module_api.h"

namespace ddc::module::identity {

inline constexpr std::string_view kLibraryName = "DDC11_B8_0501";
inline constexpr std::string_view kServerName = "DDC11_B8_0501.dll";
inline constexpr std::string_view kManufacturer = "Tarvex";
inline constexpr std::string_view kDeviceName = "Quorvane / RKD640(2) / HART / FW 1.5z / Dev.Rev. 5";
inline constexpr std::string_view kDeviceDescription = "Temperature";
inline constexpr std::string_view kHelpFileName = "";  // this module ships no help file
inline constexpr std::string_view kFixedFileVersion = "1.4.188.39";
inline constexpr std::string_view kFixedProductVersion = "1.4.0.188";
inline constexpr std::string_view kMakerString = "TARVEX";  // string 1000

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Version block, language 0409, code page 04B0. The strings do not repeat the fixed numbers.
inline constexpr KeyValue kVersionBlock[] = {
    {.key = "FixedFileVersion", .value = kFixedFileVersion},
    {.key = "FixedProductVersion", .value = kFixedProductVersion},
    {.key = "FileType", .value = "dynamic-link library for 32-bit Windows"},
    {.key = "Translation", .value = "0409 04B0"},
    {.key = "CompanyName", .value = "Tarvex"},
    {.key = "ProductName", .value = "Quorvane / RKD640(2) / HART / FW 1.5z "},
    {.key = "FileVersion", .value = "1.04.0188"},
    {.key = "ProductVersion", .value = "1.4.188.39"},
    {.key = "InternalName", .value = "DDC11_B8_0501"},
    {.key = "OriginalFilename", .value = "DDC11_B8_0501.dll"},
    {.key = "OLESelfRegister", .value = ""},
};

inline constexpr KeyValue kTypeLibrary[] = {
    {.key = "Name", .value = "DDC11_B8_0501"},
    {.key = "LibraryId", .value = "{1CAC28BE-9CC1-4EB3-B7F1-BB23A4003507}"},
    {.key = "Version", .value = "1.0"},
    {.key = "Locale", .value = "1033"},
    {.key = "Class", .value = "KernelInformation {4F761781-1F81-4C72-B5D5-7021967E3E89} "
                              "_KernelInformation {7ACA544C-58E4-4F94-80F9-81B906232ABE} IKernelInformation"},
    {.key = "Class", .value = "DDDataModel {F213D44F-DF71-44FB-84B1-7AD3EE76BF95} "
                              "_DDDataModel {08AAA988-9FBB-4E08-91AF-3955B9D44044} IDDDataModel"},
    {.key = "Imports", .value = "DDCHartComps {5E86A626-92F9-11D4-80F3-00E0291221F9}"},
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string guid_string(const host::Guid& g);

// Length 16 (32-bit little-endian), then the GUID in its standard byte layout.
constexpr std::array<std::uint8_t, 20> guid_record(const host::Guid& g) {
    std::array<std::uint8_t, 20> r{16, 0, 0, 0};
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(g.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) r[8 + i] = static_cast<std::uint8_t>(g.data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) r[10 + i] = static_cast<std::uint8_t>(g.data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) r[12 + i] = g.data4[static_cast<std::size_t>(i)];
    return r;
}

struct Record {
    std::string_view type;
    std::int32_t id;
    std::span<const std::uint8_t> bytes;
};

// Every record of the module, in a fixed order.
std::span<const Record> records();
const Record* find_record(std::string_view type, std::int32_t id);

}  // namespace ddc::module::identity
