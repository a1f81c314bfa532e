// The page's files, embedded in the binary at build time (generated from ui/ by ui/embed.cmake).
#pragma once

#include <span>
#include <string_view>

namespace ddc::tool::serve {

struct Asset {
    std::string_view path;          // "/index.html", "/app.js", ...
    std::string_view content_type;  // with charset for text
    std::string_view body;
};

std::span<const Asset> ui_assets();

}  // namespace ddc::tool::serve
