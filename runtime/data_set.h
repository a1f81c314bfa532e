// A device data set on disk: the values of the up/download list with the identity of the device
// they came from and of the device description that read them. Stored as JSON; values keep their
// variant kind ({"vt": "r4", "v": 21.5}).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/variant.h"
#include "runtime/device_session.h"

namespace ddc::runtime {

struct DeviceIdentity {
    int manufacturer_id = 0;
    int device_type = 0;
    int device_revision = 0;  // transmitter (field device) revision
    long device_id = 0;
    std::string tag;
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

struct DdIdentity {
    std::string manufacturer;
    std::string device;
    std::string version;
    std::string server;  // the module's file name
    friend bool operator==(const DdIdentity&, const DdIdentity&) = default;
};

struct DataSet {
    DeviceIdentity device;
    DdIdentity dd;
    std::vector<std::pair<std::string, host::Variant>> values;  // list order

    const host::Variant* find(std::string_view name) const;
    void set(std::string_view name, const host::Variant& value);  // replaces or appends
};

// Errors of reading or writing a data set file (EngineError, one line with the file and the fault).
DataSet parse_data_set(std::string_view json_text, std::string_view origin = "data set");
std::string format_data_set(const DataSet& data);
DataSet load_data_set(const std::filesystem::path& path);
void save_data_set(const DataSet& data, const std::filesystem::path& path);

// Variant <-> JSON variant form, shared with the tools.
std::string variant_type_name(const host::Variant& v);

}  // namespace ddc::runtime
