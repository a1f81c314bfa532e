// "did you mean" and quoting user input back in messages.
#include <algorithm>
#include <cstdio>

#include "tools/cli.h"

namespace ddc::tool {

namespace {

std::size_t distance(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t sub = prev[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

std::vector<std::string> closest(std::string_view wrong, const std::vector<std::string>& candidates) {
    // Close means within a third of the word's length (at least two edits); a name typed with the
    // wrong case only is at distance 0 and wins alone.
    if (wrong.size() > 200) return {};  // not a name anyone typed
    std::size_t best = std::max<std::size_t>(2, wrong.size() / 3) + 1;
    std::vector<std::string> out;
    for (const std::string& c : candidates) {
        std::size_t d = distance(wrong, c);
        if (d < best) {
            best = d;
            out.assign(1, c);
        } else if (d == best && !out.empty() && std::find(out.begin(), out.end(), c) == out.end()) {
            out.push_back(c);
        }
    }
    return out;
}

std::string did_you_mean(std::string_view wrong, const std::vector<std::string>& candidates) {
    std::vector<std::string> c = closest(wrong, candidates);
    if (c.empty()) return "";
    std::string out = "; did you mean ";
    for (std::size_t i = 0; i < c.size(); ++i)
        out += (i == 0 ? "" : i + 1 == c.size() ? " or " : ", ") + ("'" + c[i] + "'");
    return out + "?";
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::string excerpt(std::string_view input) {
    constexpr std::size_t kKeep = 40;
    std::string out;
    std::size_t i = 0;
    for (; i < input.size() && out.size() < kKeep; ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // Do not cut a UTF-8 character in half.
    while (i < input.size() && (static_cast<unsigned char>(input[i]) & 0xC0) == 0x80 && !out.empty()) {
        out.pop_back();
        --i;
    }
    if (i < input.size()) out += "... (" + std::to_string(input.size()) + " bytes)";
    return out;
}

}  // namespace ddc::tool
