/*
 * Decides for each file descriptor whether output may be coloured, and wraps text in ANSI escape
 * sequences only when it may; print_error builds on both for the tool's error lines.
 */
#include "tools/colour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace ddc::tool {

bool colour_on(int fd) {
    // https://no-color.org: present and not empty means no colour.
    if (const char* no = std::getenv("NO_COLOR"); no != nullptr && *no != '\0') return false;
    if (const char* term = std::getenv("TERM"); term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return isatty(fd) != 0;
}

std::string paint(std::string_view text, Tone tone, int fd) {
    if (!colour_on(fd)) return std::string(text);
    // Error is bold red, Refused plain red, and any other tone yellow; every painted string ends
    // with the reset sequence.
    const char* code = tone == Tone::Error ? "\033[1;31m" : tone == Tone::Refused ? "\033[31m" : "\033[33m";
    return code + std::string(text) + "\033[0m";
}

void print_error(std::string_view message) {
    std::cerr << paint("ddtool: " + std::string(message), Tone::Error, STDERR_FILENO) << '\n';
}

}  // namespace ddc::tool
