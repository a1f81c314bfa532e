// What a host can learn about a module file without creating any of its objects: the module's
// constant records, and the layout of the registry folder that DllRegisterServer writes.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- records
//
// Each record is a (type, id) pair with constant bytes that stay valid while the module is loaded.
//
// | type                     | id       | bytes                                                          |
// |--------------------------|----------|----------------------------------------------------------------|
// | "TYPELIB"                | 1        | UTF-8 text, "Key=Value" lines (name, library id, version,      |
// |                          |          | locale, classes and default interfaces, imported library)      |
// | "_IID_DDDATAMODEL"       | 1        | 20 bytes: length 16 (32-bit little-endian), then the interface |
// | "_IID_KERNELINFORMATION" | 1        |   id in GUID byte layout: data1, data2, data3 little-endian,   |
// |                          |          |   then the 8 bytes of data4                                    |
// | "GROUP_ICON"             | 100, 101 | 10 bytes, 16-bit little-endian: image count (1), icon id,      |
// |                          |          |   width, height, bits per pixel                                |
// | "ICON"                   | 1, 2     | width, height, bits per pixel (32-bit little-endian each),     |
// |                          |          |   then the pixels: rows top-down, each pixel blue, green, red  |
// | "STRING"                 | 1000     | UTF-8 text without terminator                                  |
// | "VERSION"                | 1        | UTF-8 text, "Key=Value" lines; a value runs to the end of its  |
// |                          |          |   line, blanks included                                        |
//
// Both functions return ddc::host::kOk (0) on success, kFalse32 (1) when there is no such record,
// and kErrPointer when an output pointer is null.
extern "C" {
using DdcModuleRecordFn = std::int32_t (*)(const char* type, std::int32_t id, const void** data,
                                           std::size_t* size);
// Enumerates the records in the order of the table above; index is 0-based.
using DdcModuleRecordAtFn = std::int32_t (*)(std::size_t index, const char** type, std::int32_t* id,
                                             const void** data, std::size_t* size);
}
inline constexpr const char* kDdcModuleRecordSymbol = "DdcModuleRecord";
inline constexpr const char* kDdcModuleRecordAtSymbol = "DdcModuleRecordAt";

// ---------------------------------------------------------------- settings problem
//
// DdcSettingsProblem(buffer, size) tells whether the module's own settings (the access-code file
// "DDC11_B8_0501.codes" beside the module file) are usable. It returns kOk (0) when they are (an
// absent file is usable: the defaults apply) and kFalse32 (1) when a file is present but unusable;
// then the module grants no access level at all. The message, naming the file and the line, is
// copied into `buffer` (truncated to size - 1 bytes and always terminated; empty when usable); it
// never contains a code. A null buffer with size 0 only asks for the verdict; a null buffer with a
// non-zero size gives kErrPointer. A host calls it once after loading the module and shows the
// message to the user.
extern "C" {
using DdcSettingsProblemFn = std::int32_t (*)(char* buffer, std::size_t size);
}
inline constexpr const char* kDdcSettingsProblemSymbol = "DdcSettingsProblem";

// DdcAccessCodesSource(buffer, size) tells which access codes are in force, never their values: the
// path of the settings file whose codes apply is copied into `buffer` as above (empty when the
// built-in codes apply, the file being absent). It returns kOk when codes are in force and kFalse32
// when none is (the file is unusable; DdcSettingsProblem says why).
extern "C" {
using DdcAccessCodesSourceFn = std::int32_t (*)(char* buffer, std::size_t size);
}
inline constexpr const char* kDdcAccessCodesSourceSymbol = "DdcAccessCodesSource";

// ---------------------------------------------------------------- registry folder
//
// DllRegisterServer(dir) creates `dir` when missing and writes one file per class,
// "<class id>.ini" with the class id in upper case without braces
// (for example "F213D44F-DF71-44FB-84B1-7AD3EE76BF95.ini"). Lines are "Key=Value"; '#' starts a
// comment line. Keys, in this order:
//
//   CLSID           class id in braces, upper case
//   ProgID          class name qualified by the library name, "DDC11_B8_0501.DDDataModel"
//   TypeLib         type library id in braces
//   TypeLibVersion  "1.0"
//   ThreadingModel  "Apartment"
//   Module          absolute path of the module file
//   Manufacturer    maker name
//   Device          device name
//   Version         file version, "1.4.188.39"
//
// DllUnregisterServer(dir) removes the module's class files (absent files are not an error).
// Both return kOk, or kErrFail when the folder cannot be created or a file cannot be written or
// removed; a null path gives kErrPointer. A host lists modules by reading every "*.ini" file of
// the folder.
