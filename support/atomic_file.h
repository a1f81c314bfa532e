// Files the host, the simulator and the tool write and read: a write replaces the old file in one
// step or not at all, and a read refuses anything that is not a regular file of a sane size.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ddc::support {

// A file that could not be written or read; the message names the file and the reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `content` to a temporary file in the target's folder (".NAME.XXXXXX"), flushes it to the
// disk and renames it over `path`; the file gets `mode` (0600 for anything that can hold a secret).
// On any failure the temporary file is removed, the old file (if any) is left as it was, and
// FileError is thrown. Temporary files of the same name that a killed writer left behind (ours, and
// untouched for longer than any write takes) are removed first.
void write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// How long a temporary file must be untouched before it counts as left behind.
inline constexpr std::chrono::seconds kStaleTemporary{60};

// Removes what write_file_atomically left for `path` in a killed run; returns how many it removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

// Creates `path` as a new file holding `content` (flushed, `mode`), failing with false when the name
// is taken (nothing is overwritten, not even by a writer racing this one). Throws FileError on
// other failures.
bool create_file_exclusively(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// Checks, before a long job, that `path` can later be written: its folder exists and is writable,
// and the path itself is not a folder or another kind of non-regular file. Throws FileError.
void check_writable(const std::filesystem::path& path);

// Reads a whole regular file of at most `max_bytes`. A folder, a FIFO, a device or a larger file is
// refused with FileError (never read, never waited on).
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace ddc::support
