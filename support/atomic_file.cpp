/*
 * Writes files by filling a hidden temporary in the target's folder, flushing it, then renaming or
 * hard-linking it into place, so the target holds either its old content or the whole new one.
 * Each writer runs check_writable, remove_stale_temporaries, write_temporary, rename or link, then
 * sync_folder. The temporary is unlinked on every failing path. read_regular_file opens without
 * blocking and refuses non-regular or oversized files, and each failure throws FileError with the
 * path and the strerror text.
 */
#include "support/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ddc::support {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

[[noreturn]] void fail(const fs::path& path, const std::string& what) {
    throw FileError(path.string() + ": " + what);
}

// A bare name such as "out.json" has an empty parent; "." makes stat, access and mkstemp use the
// working folder.
fs::path folder_of(const fs::path& path) {
    fs::path dir = path.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Closes a descriptor on every path out of a function.
struct Fd {
    // -1 means nothing to close; code that closes by hand resets it to -1 so the destructor does
    // not close a second time.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void check_writable(const fs::path& path) {
    if (path.empty()) throw FileError("no file name given");
    const fs::path dir = folder_of(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) fail(dir, "folder does not exist (" + errno_text(errno) + ")");
    if (!S_ISDIR(st.st_mode)) fail(dir, "is not a folder");
    if (::access(dir.c_str(), W_OK) != 0) fail(dir, "folder is not writable (" + errno_text(errno) + ")");
    // lstat judges a link at the path as itself instead of following it; a path that does not
    // exist yet passes.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail(path, "is a folder, not a file");
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) fail(path, "is not a regular file");
    }
}

namespace {

// Writes `content` to a new temporary file beside `path`, flushed, with `mode`; returns its name.
std::string write_temporary(const fs::path& path, std::string_view content, unsigned mode) {
    const fs::path dir = folder_of(path);
    // For "/d/cfg.json" this is "/d/.cfg.json.XXXXXX"; mkstemp rewrites the six X in temp's own
    // buffer, so temp then holds the real name.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd out;
    // mkstemp creates the file 0600, so a secret is never readable by others, not even for a moment.
    out.fd = ::mkstemp(temp.data());
    if (out.fd < 0) fail(path, "cannot create a temporary file (" + errno_text(errno) + ")");
    // Closes, removes the temporary and throws; the old file at path was never touched.
    auto abandon = [&](const std::string& why) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(temp.c_str());
        fail(path, why);
    };
    const char* p = content.data();
    std::size_t left = content.size();
    // write may take fewer bytes than asked, so the loop runs until all are written and retries a
    // call interrupted by a signal.
    while (left > 0) {
        ssize_t n = ::write(out.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("write failed (" + errno_text(errno) + "); the previous file is unchanged");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fchmod(out.fd, static_cast<mode_t>(mode)) != 0) abandon("cannot set permissions (" + errno_text(errno) + ")");
    // The data must reach the disk before the rename or link makes it visible, or a crash could
    // leave the name on a partial file.
    if (::fsync(out.fd) != 0) abandon("flush failed (" + errno_text(errno) + "); the previous file is unchanged");
    // After a failed close the descriptor is not closed again, hence -1 before throwing.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        ::unlink(temp.c_str());
        fail(path, "close failed (" + errno_text(errno) + "); the previous file is unchanged");
    }
    out.fd = -1;
    return temp;
}

// Makes a rename or link in `dir` durable.
void sync_folder(const fs::path& dir) {
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is ignored: the new file is already in place, and only its durability is not
    // ensured.
    if (d.fd >= 0) ::fsync(d.fd);
}

bool is_temporary_of(const std::string& entry, const std::string& name) {
    // ".NAME." and the six characters mkstemp puts in place of XXXXXX.
    const std::string head = "." + name + ".";
    // For name "cfg.json", head is ".cfg.json." (10 characters), so a match has 16 characters
    // ending in six letters or digits.
    if (entry.size() != head.size() + 6 || entry.compare(0, head.size(), head) != 0) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(head.size()), entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& path) {
    const fs::path dir = folder_of(path);
    const std::string name = path.filename().string();
    if (name.empty()) return 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    for (const fs::directory_entry& e : it) {
        const std::string entry = e.path().filename().string();
        if (!is_temporary_of(entry, name)) continue;
        struct stat st {};
        // Only regular files of ours; never follow a link someone else planted.
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const auto touched = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtime));
        if (now - touched < kStaleTemporary) continue;  // another writer may be at work
        if (::unlink(e.path().c_str()) == 0) ++removed;
    }
    return removed;
}

void write_file_atomically(const fs::path& path, std::string_view content, unsigned mode) {
    check_writable(path);
    remove_stale_temporaries(path);
    const fs::path dir = folder_of(path);
    const std::string temp = write_temporary(path, content, mode);
    // rename replaces path in one step, and the temporary sits in the same folder, so both are on
    // one file system; errno is saved before unlink can change it.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(path, "cannot replace the file (" + errno_text(err) + ")");
    }
    sync_folder(dir);
}

bool create_file_exclusively(const fs::path& path, std::string_view content, unsigned mode) {
    check_writable(path);
    remove_stale_temporaries(path);
    const fs::path dir = folder_of(path);
    const std::string temp = write_temporary(path, content, mode);
    // link() refuses a name that exists, so the whole file appears under the name or not at all.
    const int linked = ::link(temp.c_str(), path.c_str());
    // Taken before unlink can change errno. The temporary's name is removed either way; after a
    // good link the data stays under path.
    const int err = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (err == EEXIST) return false;
        fail(path, "cannot create the file (" + errno_text(err) + ")");
    }
    sync_folder(dir);
    return true;
}

std::string read_regular_file(const fs::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it.
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0) fail(path, "cannot open (" + errno_text(errno) + ")");
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) fail(path, "cannot read its type (" + errno_text(errno) + ")");
    if (S_ISDIR(st.st_mode)) fail(path, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) fail(path, "is not a regular file");
    if (static_cast<std::size_t>(st.st_size) > max_bytes)
        fail(path, "is too large (" + std::to_string(st.st_size) + " bytes; at most " +
                       std::to_string(max_bytes) + ")");
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (true) {
        // The buffer is full: grow it by 4096 bytes up to max_bytes, or, once at the cap, probe
        // one more byte. E.g. max 10000, size 9000 at fstat: full at 9000, grown to 10000, and a
        // probe byte after that means too large.
        if (got == data.size()) {
            // The file may have grown since fstat; read on up to the limit.
            if (data.size() >= max_bytes) {
                char probe;
                ssize_t n = ::read(in.fd, &probe, 1);
                if (n > 0) fail(path, "is too large (more than " + std::to_string(max_bytes) + " bytes)");
                break;
            }
            data.resize(std::min(max_bytes, data.size() + 4096));
        }
        ssize_t n = ::read(in.fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, "read failed (" + errno_text(errno) + ")");
        }
        // End of file; the file may also have shrunk since fstat, so the size is cut to what was
        // read.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

}  // namespace ddc::support
