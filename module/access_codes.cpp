#include "module/access_codes.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "module/identity.h"

namespace ddc::module {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string settings_path() {
    const std::string path = identity::module_file_path();
    if (path.empty()) return {};
    auto slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "DDC11_B8_0501.codes";
}

AccessCodes load() {
    std::ifstream in(settings_path());
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse_access_codes(text.str()).value_or(AccessCodes{});
}

}  // namespace

std::optional<AccessCodes> parse_access_codes(std::string_view text) {
    AccessCodes codes;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = trim(line.substr(0, eq)), val = trim(line.substr(eq + 1));
        std::int32_t v = 0;
        auto [end, ec] = std::from_chars(val.data(), val.data() + val.size(), v);
        if (ec != std::errc{} || end != val.data() + val.size()) return std::nullopt;
        if (key == "first_unlock") codes.first_unlock = v;
        else if (key == "second_unlock") codes.second_unlock = v;
        else if (key == "third") codes.third = v;
        else return std::nullopt;
    }
    return codes;
}

const AccessCodes& access_codes() {
    static const AccessCodes codes = load();
    return codes;
}

}  // namespace ddc::module
