#include "tools/shell_line.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "tools/cli.h"

namespace ddc::tool {

namespace {

// Where a scan of a line stopped: the finished words and the word being typed.
struct Scan {
    std::vector<std::string> words;
    bool in_word = false;            // a word is being typed (not after a blank)
    std::size_t word_start = 0;      // where it starts in the line
    std::string value;               // its characters, quotes removed
    char quote = 0;                  // the quote still open in it
    std::size_t eq_raw = std::string::npos;    // its first '=' outside quotes, in the line
    std::size_t eq_value = std::string::npos;  // the same '=' in `value`
    bool comment = false;            // the line ended in a comment
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Scan scan(std::string_view line) {
    Scan s;
    auto finish = [&] {
        if (s.in_word) s.words.push_back(s.value);
        s.in_word = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (s.quote == '\'') {
            if (c == '\'') s.quote = 0;
            else s.value += c;
            continue;
        }
        if (s.quote == '"') {
            if (c == '"') s.quote = 0;
            else if (c == '\\' && i + 1 < line.size() && std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
                s.value += line[++i];
            else s.value += c;
            continue;
        }
        if (blank(c)) {
            finish();
            continue;
        }
        if (!s.in_word) {
            if (c == '#') {
                s.comment = true;
                break;
            }
            s.in_word = true;
            s.word_start = i;
            s.value.clear();
            s.eq_raw = s.eq_value = std::string::npos;
        }
        if (c == '\'' || c == '"') {
            s.quote = c;
        } else if (c == '\\') {
            if (i + 1 < line.size()) s.value += line[++i];
        } else {
            if (c == '=' && s.eq_raw == std::string::npos) {
                s.eq_raw = i;
                s.eq_value = s.value.size();
            }
            s.value += c;
        }
    }
    return s;
}

bool plain(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("_-.,:/+@%=").find(c) != std::string_view::npos;
    });
}

// `text` as one word of a line, in the quotes the user opened (double quotes when needed otherwise).
std::string quoted(const std::string& text, char style) {
    if (style == 0 && plain(text)) return text;
    if (style == '\'' && text.find('\'') == std::string::npos) return "'" + text + "'";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

std::vector<std::string> split_words(std::string_view line) {
    Scan s = scan(line);
    if (s.quote != 0)
        throw UsageError(std::string("unterminated ") + (s.quote == '"' ? "double" : "single") + " quote in '" +
                         excerpt(line) + "'");
    if (s.in_word) s.words.push_back(s.value);
    return s.words;
}

LineCompletion complete_line(std::string_view before_cursor, const std::vector<std::string>& commands,
                             const CompletionNames& names) {
    const Scan s = scan(before_cursor);
    LineCompletion out;
    if (s.comment) return out;
    out.start = s.in_word ? s.word_start : before_cursor.size();
    const std::string typed = s.in_word ? s.value : std::string();
    const char style = s.in_word ? s.quote : 0;

    // The command is the first word that is no option (nor an option's value).
    static const std::vector<std::string> kValued{"--module", "--lang", "--device", "--capture"};
    std::string command;
    for (std::size_t i = 0; i < s.words.size(); ++i) {
        const std::string& w = s.words[i];
        if (std::find(kValued.begin(), kValued.end(), w) != kValued.end()) {
            ++i;
            continue;
        }
        if (!w.empty() && w[0] == '-') continue;
        command = w;
        break;
    }
    auto offer = [&](const std::vector<std::string>& list, const std::string& suffix) {
        for (bool internal : {false, true}) {
            if (internal && (!out.candidates.empty() || typed.empty())) break;
            for (const std::string& n : list)
                if (is_internal_name(n) == internal && starts_with(n, typed))
                    out.candidates.push_back(quoted(n, style) + suffix);
        }
    };
    if (command.empty()) {
        if (!typed.empty() && typed[0] == '-') return out;
        offer(commands, "");
        return out;
    }
    const std::string previous = s.words.empty() ? std::string() : s.words.back();
    const bool assignment = command == "write" || previous == "--set";
    if (assignment && s.eq_value != std::string::npos) {
        const std::string name = typed.substr(0, s.eq_value);
        const std::string prefix = typed.substr(s.eq_value + 1);
        // The texts replace what follows the '=', in the quotes opened there.
        out.start = s.eq_raw + 1;
        const char open = out.start < before_cursor.size() && (before_cursor[out.start] == '"' || before_cursor[out.start] == '\'')
                              ? before_cursor[out.start]
                              : 0;
        if (auto it = names.enum_texts.find(name); it != names.enum_texts.end())
            for (const std::string& t : it->second)
                if (starts_with(t, prefix)) out.candidates.push_back(quoted(t, open));
        return out;
    }
    if (assignment) {
        out.append_space = false;
        offer(names.variables, "=");
        return out;
    }
    if (command == "read") offer(names.variables, "");
    else if (command == "show") offer(names.items, "");
    else if (command == "menu") offer(names.menus, "");
    else if (command == "run") offer(names.methods, "");
    else if (command == "help") offer(commands, "");
    return out;
}

namespace {

// Letters and digits only, lower case: "parProtctCode", "protect_code" and "Protect code" compare alike.
std::string folded(std::string_view text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A name that may be an access code under another spelling: mistyped or shortened names are
// exactly the lines a person retypes with the code in them.
bool resembles_secret(const std::string& name, const std::vector<std::string>& folded_secrets) {
    const std::string f = folded(name);
    if (f.empty()) return false;
    for (std::string_view hint : {"prot", "code", "unlock", "passw", "secret"})
        if (f.find(hint) != std::string::npos) return true;
    return !closest(f, folded_secrets).empty();
}

}  // namespace

bool is_secret_line(std::string_view line, const std::set<std::string>& secret_names) {
    // Judged on the raw text first: a line that does not split (an open quote) still starts with unlock.
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && folded(line.substr(first, 6)) == "unlock") return true;
    std::vector<std::string> words;
    try {
        words = split_words(line);
    } catch (const UsageError&) {
        return true;  // what it holds cannot be told apart
    }
    if (words.empty()) return false;
    std::vector<std::string> folded_secrets;
    for (const std::string& n : secret_names) folded_secrets.push_back(folded(n));
    for (std::string w : words) {
        if (starts_with(w, "--set=")) w.erase(0, 6);
        const auto eq = w.find('=');
        if (eq != std::string::npos && resembles_secret(w.substr(0, eq), folded_secrets)) return true;
    }
    return false;
}

}  // namespace ddc::tool
