// Reading and parsing the access-code settings file. Standard library only, so that the parser can
// be fuzzed alone.
#include "catalogue_base/access_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>


namespace ddc::module {

namespace {

// Far above any sensible settings file; a larger one is refused instead of being read.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool printable(std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\r') || u >= 0x7F) return false;
    }
    return true;
}

// A code: one to three decimal digits, 0 to 999. Nothing else (signs, blanks inside, exponents).
std::optional<std::int32_t> parse_code(std::string_view s) {
    if (s.empty() || s.size() > 3) return std::nullopt;
    std::int32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

AccessCodeSetting problem(std::string_view file, std::size_t line, std::string_view what) {
    AccessCodeSetting s;
    s.problem = std::string(file);
    if (line > 0) s.problem += ":" + std::to_string(line);
    s.problem += ": ";
    s.problem += what;
    s.problem += "; no access level is granted until the file is fixed or removed";
    return s;
}

}  // namespace

// Messages never quote the line: a malformed line may well hold a code.
AccessCodeSetting parse_access_codes(std::string_view text, std::string_view file) {
    AccessCodes codes;
    bool seen[3] = {false, false, false};
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!printable(line)) return problem(file, number, "unreadable characters (not a text line)");
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return problem(file, number, "expected a line \"name=code\"");
        const std::string_view key = trim(line.substr(0, eq));
        std::size_t which = 0;
        std::int32_t AccessCodes::*field = nullptr;
        if (key == "first_unlock") which = 0, field = &AccessCodes::first_unlock;
        else if (key == "second_unlock") which = 1, field = &AccessCodes::second_unlock;
        else if (key == "third") which = 2, field = &AccessCodes::third;
        else return problem(file, number, "unknown name (expected first_unlock, second_unlock or third)");
        if (seen[which]) return problem(file, number, std::string(key) + " is set twice");
        seen[which] = true;
        const auto code = parse_code(trim(line.substr(eq + 1)));
        if (!code) return problem(file, number, std::string(key) + " is not a code from 0 to 999");
        codes.*field = *code;
    }
    // A file is there to replace the codes: one that leaves any unset must not let the public
    // default stand in for it.
    static constexpr const char* kNames[] = {"first_unlock", "second_unlock", "third"};
    std::string missing;
    for (std::size_t i = 0; i < 3; ++i)
        if (!seen[i]) missing += std::string(missing.empty() ? "" : ", ") + kNames[i];
    if (!missing.empty())
        return problem(file, std::max<std::size_t>(number, 1),
                       (number == 0 ? "the file is empty: " : "the file ends without setting ") + missing +
                           " (a present file must set first_unlock, second_unlock and third)");
    AccessCodeSetting s;
    s.codes = codes;
    s.file = std::string(file);
    return s;
}

AccessCodeSetting load_access_codes(const std::string& path) {
    if (path.empty()) return AccessCodeSetting{AccessCodes{}, {}, {}};
    std::error_code ec;
    // Only no entry at all means the defaults: a link to nothing is a file that failed to be there.
    const auto entry = std::filesystem::symlink_status(path, ec);
    if (entry.type() == std::filesystem::file_type::not_found) return AccessCodeSetting{AccessCodes{}, {}, {}};
    if (ec) return problem(path, 0, "cannot be examined (" + ec.message() + ")");
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return problem(path, 0, "is a link to nothing");
    if (ec) return problem(path, 0, "cannot be examined (" + ec.message() + ")");
    if (status.type() != std::filesystem::file_type::regular) return problem(path, 0, "is not a regular file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return problem(path, 0, "cannot be examined (" + ec.message() + ")");
    if (size > kMaxFileSize) return problem(path, 0, "is too large for a settings file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return problem(path, 0, std::string("cannot be read (") + std::strerror(errno) + ")");
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::ifstream::traits_type::eof())
        return problem(path, 0, "changed while it was read");
    return parse_access_codes(text, path);
}

}  // namespace ddc::module
