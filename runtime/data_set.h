// A device data set on disk: the values of the up/download list with the identity of the device
// they came from and of the device description that read them. Stored as JSON; values keep their
// variant kind ({"vt": "r4", "v": 21.5}). Next to each value the file may carry what a person reads
// (label, shown text, unit); those texts are for reading only and never become values. The layout
// is described in docs/data-set-format.md.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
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

// What a person reads next to an entry. The writer of a data set fills it from the host's
// presentation; a loaded data set carries it back for display only.
struct EntryText {
    std::string label;
    std::string shown;  // the value as the description shows it (enumeration text, formatted number)
    std::string unit;
    bool empty() const { return label.empty() && shown.empty() && unit.empty(); }
    friend bool operator==(const EntryText&, const EntryText&) = default;
};

using NamedValues = std::vector<std::pair<std::string, host::Variant>>;

struct DataSet {
    DeviceIdentity device;
    DdIdentity dd;
    NamedValues values;  // list order
    // Entries of the list that have no value (an upload that stopped part-way), in list order. They
    // carry no value at all: a data set is complete exactly when this is empty.
    std::vector<std::string> missing;
    std::string taken_at;  // when the values were read: UTC, ISO 8601 ("2026-05-04T10:30:00Z"); may be empty
    // The element selection the device had when the values were read (e.g. parCalibrationSelect = 0):
    // values that depend on a selection only mean something together with it.
    NamedValues context;
    std::map<std::string, EntryText, std::less<>> texts;  // by entry name, for values and missing entries
    // What loading noticed without refusing the file (unknown names or fields, an older file without
    // a completeness mark), each a line naming the file. Never written.
    std::vector<std::string> warnings;
    // Entries that hold access codes (the device profile's secrets, filled by the snapshot): never
    // written to a file.
    std::vector<std::string> secrets;

    bool complete() const { return missing.empty(); }
    const host::Variant* find(std::string_view name) const;
    void set(std::string_view name, const host::Variant& value);  // replaces or appends; no longer missing
    void mark_missing(std::string_view name);  // drops the value and its shown text; lists the name as missing
    const EntryText* text(std::string_view name) const;  // null when the entry has no texts
    bool is_secret(std::string_view name) const;
};

// Limits of a data set file. The largest real data set (every list entry with its texts) is well
// under 100 kB; anything beyond these is not a data set and is refused before it costs time or memory.
inline constexpr std::size_t kMaxDataSetBytes = 4u << 20;  // 4 MiB
inline constexpr int kMaxDataSetDepth = 32;                // the layout itself needs 3 levels

struct DataSetReadOptions {
    // Whether the device description knows an entry name. Entries of "values" and "missing" it does
    // not know give a warning (download ignores them); without it names are not checked.
    std::function<bool(std::string_view)> is_known_name;
};

struct DataSetWriteOptions {
    // An incomplete data set (entries in `missing`) is written only when the caller asks for it.
    bool allow_incomplete = false;
};

// Errors of reading or writing a data set file are SessionError: one line that names the file and
// says where (line and column, or the JSON path of the entry) and what is wrong.
DataSet parse_data_set(std::string_view json_text, std::string_view origin = "data set",
                       const DataSetReadOptions& options = {});
std::string format_data_set(const DataSet& data, const DataSetWriteOptions& options = {});
// Reads a regular file of at most kMaxDataSetBytes (a folder, FIFO or device is refused unread).
DataSet load_data_set(const std::filesystem::path& path, const DataSetReadOptions& options = {});
// Replaces the file in one step: on any failure the previous file is left as it was.
void save_data_set(const DataSet& data, const std::filesystem::path& path, const DataSetWriteOptions& options = {});
// Checks before a long upload that `path` can be written later (its folder exists and is writable,
// it is not a folder or a special file).
void check_data_set_target(const std::filesystem::path& path);
// Refuses an incomplete data set unless the caller allows one; the error names `origin` and how
// many entries are missing. Download calls this before it sends anything.
void check_data_set_complete(const DataSet& data, std::string_view origin, bool allow_incomplete);

// "2026-05-04T10:30:00Z" for the data set's taken_at.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

// The word a value's type has in a data set file and in ddtool's JSON ("vt": "r4", "bstr", ...).
std::string variant_type_name(const host::Variant& v);

}  // namespace ddc::runtime
