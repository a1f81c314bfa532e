// The words of a shell line, what completes the word being typed, and which lines must never reach
// the history. Plain functions of text, so they are tested without a terminal.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/completion.h"

namespace ddc::tool {

// Splits a line into words as a POSIX shell does, without expanding anything: blanks separate words;
// '...' keeps everything literally; "..." keeps everything but \" \\ \$ \` which lose the
// backslash; a backslash outside quotes keeps the next character; a '#' starting a word starts a
// comment. An unterminated quote is a UsageError.
std::vector<std::string> split_words(std::string_view line);

// What completes the word before the cursor: the characters from `start` to the cursor are replaced
// by one of `candidates` (already quoted for the line); `append_space` says whether a finished word
// is followed by a blank (not after "NAME=").
struct LineCompletion {
    std::size_t start = 0;
    std::vector<std::string> candidates;
    bool append_space = true;
};
// `commands` are the words a line may start with. After a command the names it takes complete
// (read: variables, write: NAME=, show: items, menu: menus, run: methods, help: commands), and
// after "NAME=" (write, --set) the enumeration texts of NAME.
LineCompletion complete_line(std::string_view before_cursor, const std::vector<std::string>& commands,
                             const CompletionNames& names);

// True when the line may carry an access code in the clear: any line starting with `unlock`, an
// assignment to a name that resembles one of `secret_names` (variables and labels, compared without
// case, spaces or punctuation, mistypings included) or any protect code, or a line that does not split.
bool is_secret_line(std::string_view line, const std::set<std::string>& secret_names);

}  // namespace ddc::tool
