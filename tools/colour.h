// Colour for the lines a person must not miss (errors, refusals, read-only marks): only on a
// terminal, and never when NO_COLOR is set.
#pragma once

#include <string>
#include <string_view>

namespace ddc::tool {

enum class Tone { Error, Refused, ReadOnly };

// Whether text written to `fd` may carry colour.
bool colour_on(int fd);
// `text` in the tone's colour when `fd` takes colour, else unchanged.
std::string paint(std::string_view text, Tone tone, int fd);
// "ddtool: MESSAGE" on standard error, in the error colour on a terminal.
void print_error(std::string_view message);

}  // namespace ddc::tool
