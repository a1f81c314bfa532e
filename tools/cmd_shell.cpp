#include "tools/cmd_shell.h"

#include <CLI/CLI.hpp>
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cwchar>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "simulator/probe_state_file.h"
#include "support/atomic_file.h"
#include "tools/cli_docs.h"
#include "tools/cli_root.h"
#include "tools/colour.h"
#include "tools/completion.h"
#include "tools/device.h"
#include "tools/interrupt.h"
#include "tools/present.h"
#include "tools/shell_line.h"

#if defined(__SANITIZE_ADDRESS__)
// libedit keeps wide copies of the names of functions bound to keys (the Tab completion) and never
// frees them: not ours to fix, and reported by the leak checker of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:wcsdup\n"; }
#endif

namespace ddc::tool {

namespace {

constexpr std::size_t kHistoryLines = 1000;
constexpr std::size_t kHistoryBytes = 1 << 20;

// Commands that own a device or a server of their own: inside the shell they would fight it for
// the device.
const std::set<std::string> kNotInside{"shell", "sim", "serve"};

std::optional<std::filesystem::path> history_path() {
    try {
        return sim::default_state_path().parent_path() / "shell-history";
    } catch (const std::exception&) {
        return std::nullopt;  // no home to keep it in: the shell works without history
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// One character of the line being typed, for the line editor. A Ctrl-C ends the wait whenever it
// comes: SIGINT is let in only while the read waits (ppoll), so one that arrives just before the
// wait is seen rather than left for the next key. -1 then, as for a failed read.
int read_key(EditLine*, wchar_t* out) {
    static std::mbstate_t state{};
    for (;;) {
        sigset_t interrupt, before;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &before);
        if (interrupt_requested()) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            return -1;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &before);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        wchar_t wc = 0;
        const std::size_t used = std::mbrtowc(&wc, &c, 1, &state);
        if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of this character
        if (used == static_cast<std::size_t>(-1)) {          // not a character here: the byte itself
            state = std::mbstate_t{};
            wc = static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        *out = wc;
        return 1;
    }
}

// Where the lines come from: libedit on a terminal, plain lines otherwise (scripts, pipes).
class LineSource {
public:
    LineSource(std::vector<std::string> commands, CompletionNames names)
        : commands_(std::move(commands)), names_(std::move(names)) {
        if (isatty(STDIN_FILENO) == 0) return;
        history_file_ = history_path();
        history_ = history_init();
        HistEvent ev;
        history(history_, &ev, H_SETSIZE, static_cast<int>(kHistoryLines));
        for (const std::string& l : stored_history()) history(history_, &ev, H_ENTER, l.c_str());
        editor_ = el_init("ddtool", stdin, stdout, stderr);
        el_set(editor_, EL_EDITOR, "emacs");
        el_set(editor_, EL_SIGNAL, 1);
        el_set(editor_, EL_GETCFN, &read_key);
        el_set(editor_, EL_PROMPT, &prompt);
        el_set(editor_, EL_HIST, history, history_);
        el_set(editor_, EL_CLIENTDATA, this);
        el_set(editor_, EL_ADDFN, "ddtool-complete", "complete a command, a name or an enumeration text", &complete_key);
        el_set(editor_, EL_BIND, "^I", "ddtool-complete", nullptr);
        el_source(editor_, nullptr);
    }
    ~LineSource() {
        if (editor_ != nullptr) el_end(editor_);
        if (history_ != nullptr) history_end(history_);
    }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    std::optional<std::string> next() {
        std::string line;
        if (editor_ == nullptr) {
            if (!std::getline(std::cin, line)) return std::nullopt;
        } else {
            for (;;) {
                int count = 0;
                const char* got = el_gets(editor_, &count);
                if (interrupt_requested()) {
                    // Ctrl-C drops what was typed; the shell, its device and its access level stay.
                    take_interrupt();
                    clear_line();
                    std::cout << "^C\n" << std::flush;
                    continue;
                }
                if (got == nullptr || count <= 0) {
                    std::cout << '\n';
                    return std::nullopt;
                }
                line.assign(got, static_cast<std::size_t>(count));
                break;
            }
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    void clear_line() {
        const LineInfo* li = el_line(editor_);
        el_cursor(editor_, static_cast<int>(li->lastchar - li->cursor));
        li = el_line(editor_);
        if (li->cursor > li->buffer) el_deletestr(editor_, static_cast<int>(li->cursor - li->buffer));
    }

    // Adds a typed line to the history, in memory and in the file (merged with what other shells
    // added meanwhile, rewritten in one step).
    void remember(const std::string& line) {
        if (history_ == nullptr || line.find_first_not_of(" \t") == std::string::npos) return;
        HistEvent ev;
        history(history_, &ev, H_ENTER, line.c_str());
        if (!history_file_) return;
        std::vector<std::string> lines = stored_history();
        lines.push_back(line);
        if (lines.size() > kHistoryLines) lines.erase(lines.begin(), lines.end() - kHistoryLines);
        std::string text;
        for (const std::string& l : lines) text += l + '\n';
        try {
            std::filesystem::create_directories(history_file_->parent_path());
            support::write_file_atomically(*history_file_, text, 0600);  // may hold what a person typed by mistake
        } catch (const std::exception& e) {
            print_error(std::string("shell history not saved: ") + e.what());
            history_file_.reset();  // said once
        }
    }

private:
    std::vector<std::string> stored_history() const {
        if (!history_file_ || !std::filesystem::exists(*history_file_)) return {};
        try {
            return lines_of(support::read_regular_file(*history_file_, kHistoryBytes));
        } catch (const std::exception& e) {
            print_error(std::string("shell history not read: ") + e.what());
            return {};
        }
    }

    static char* prompt(EditLine*) {
        static char text[] = "ddtool> ";
        return text;
    }

    static unsigned char complete_key(EditLine* el, int) {
        void* data = nullptr;
        el_get(el, EL_CLIENTDATA, &data);
        auto* self = static_cast<LineSource*>(data);
        const LineInfo* li = el_line(el);
        const std::string before(li->buffer, static_cast<std::size_t>(li->cursor - li->buffer));
        const LineCompletion c = complete_line(before, self->commands_, self->names_);
        if (c.candidates.empty()) return CC_ERROR;
        const std::string typed = before.substr(c.start);
        auto replace = [&](const std::string& text) {
            el_deletestr(el, static_cast<int>(typed.size()));
            el_insertstr(el, text.c_str());
        };
        if (c.candidates.size() == 1) {
            replace(c.candidates[0] + (c.append_space ? " " : ""));
            return CC_REFRESH;
        }
        std::string common = c.candidates[0];
        for (const std::string& s : c.candidates) {
            std::size_t n = 0;
            while (n < common.size() && n < s.size() && common[n] == s[n]) ++n;
            common.resize(n);
        }
        if (common.size() > typed.size()) {
            replace(common);
            return CC_REFRESH;
        }
        std::string list = "\n";
        std::size_t width = 0, shown = 0;
        for (const std::string& s : c.candidates) {
            if (++shown > 200) {
                list += "\n(" + std::to_string(c.candidates.size() - 200) + " more)";
                break;
            }
            if (width + s.size() + 2 > 78 && width > 0) {
                list += '\n';
                width = 0;
            }
            list += s + "  ";
            width += s.size() + 2;
        }
        std::fputs((list + "\n").c_str(), stdout);
        return CC_REDISPLAY;
    }

    std::vector<std::string> commands_;
    CompletionNames names_;
    EditLine* editor_ = nullptr;
    History* history_ = nullptr;
    std::optional<std::filesystem::path> history_file_;
};

// Whether the parsed command talks to the device (then it runs on the kept session). Offline
// commands get a host of their own, so what they set (--set, --from) never reaches the device.
bool uses_device(const CLI::App& sub, GlobalOptions& g) {
    static const std::set<std::string> kAlways{"read", "write", "upload", "download", "status", "unlock", "scan", "identify"};
    const std::string& name = sub.get_name();
    if (kAlways.count(name) != 0) return true;
    if (name == "menu") {
        for (const char* offline : {"--offline", "--from", "--list"})
            if (const CLI::Option* o = sub.get_option_no_throw(offline); o != nullptr && o->count() > 0) {
                g.device.reset();  // the shell's device was not named on this line
                return false;
            }
        return true;
    }
    // As on the command line, these use a device only when one was named (ddtool --device … shell).
    if (name == "run" || name == "dump" || name == "compare") return g.device.has_value();
    return false;
}

int run_line(const std::vector<std::string>& words, const GlobalOptions& g, KeptDevice& kept) {
    GlobalOptions line_options = g;  // the runners below read this copy
    CommandLine line;
    return guarded([&] {
        define_command_line(line, line_options);
        std::vector<std::string> args(words.rbegin(), words.rend());
        try {
            line.app.parse(args);
        } catch (const CLI::CallForHelp&) {
            std::cout << help_text(*chosen(line.app));
            return kExitOk;
        } catch (const CLI::ParseError& e) {
            throw UsageError(usage_message(line.app, e));
        }
        for (const char* fixed : {"--device", "--module", "--capture"})
            if (line.app.get_option(fixed)->count() > 0)
                throw UsageError(std::string(fixed) + " is chosen when the shell starts (ddtool shell " + fixed +
                                 " …); this shell keeps the one it opened");
        const CLI::App* sub = nullptr;
        for (const auto& [app, run] : line.runners)
            if (app->parsed()) sub = app;
        if (sub != nullptr && kNotInside.count(sub->get_name()) != 0)
            throw UsageError("'" + sub->get_name() + "' does not run inside the shell, which holds the device; run 'ddtool " +
                             sub->get_name() + "' from another terminal");
        if (sub == nullptr || !uses_device(*sub, line_options)) return run_parsed(line, line_options);
        KeptDevice::Use use(kept);
        // compare shows a file through the host's own presentation, so it puts the file's values in
        // the host; they must not stay there to be sent by a later write.
        std::vector<std::pair<std::string, host::Variant>> held;
        if (sub->get_name() == "compare")
            for (const std::string& v : kept.host().registered(host::ItemKind::Variable)) held.emplace_back(v, kept.host().value(v));
        auto after = [&] {
            for (const auto& [name, value] : held) kept.host().set_value(name, value);
            kept.checkpoint();
        };
        int status = kExitFailed;
        try {
            status = run_parsed(line, line_options);
        } catch (...) {
            after();
            throw;
        }
        after();
        return status;
    });
}

void print_shell_help() {
    std::cout << "Commands run on the device the shell keeps open, typed as after 'ddtool':\n";
    for (const Subcommand& s : subcommands()) {
        if (kNotInside.count(std::string(s.name)) != 0) continue;
        std::string name(s.name);
        name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
        std::cout << "  " << name << s.summary << '\n';
    }
    std::cout << "  exit, quit  end the shell (so does end of input)\n"
                 "Words are quoted as in a POSIX shell (\"element #3\"); nothing is expanded. 'help COMMAND'\n"
                 "describes a command; Tab completes commands, names and enumeration texts after NAME=.\n";
}

// The names whose values are access codes, and their labels: lines assigning them stay out of the
// history.
std::set<std::string> secret_names(runtime::ReferenceHost& host, const std::string& lang) {
    std::set<std::string> out;
    Presenter p(host, lang);
    for (const std::string& v : host.registered(host::ItemKind::Variable))
        if (host.is_secret(v)) {
            out.insert(v);
            out.insert(trimmed(p.label(v)));
        }
    return out;
}

}  // namespace

int run_shell(const GlobalOptions& g) {
    // Ctrl-C clears the line being typed or stops the command running (a download between two
    // writes); it does not end the shell and the access level it holds.
    CatchInterrupt ctrl_c;
    KeptDevice kept(g);
    std::vector<std::string> commands{"exit", "quit"};
    for (const Subcommand& s : subcommands())
        if (kNotInside.count(std::string(s.name)) == 0) commands.emplace_back(s.name);
    const std::set<std::string> secrets = secret_names(kept.host(), g.lang);
    LineSource source(commands, completion_names(kept.host(), g.lang));
    int last = kExitOk;
    while (std::optional<std::string> line = source.next()) {
        if (!is_secret_line(*line, secrets)) source.remember(*line);
        std::vector<std::string> words;
        try {
            words = split_words(*line);
        } catch (const UsageError& e) {
            print_error(e.what());
            last = kExitUsage;
            continue;
        }
        if (words.empty()) continue;
        if (words[0] == "exit" || words[0] == "quit") break;
        if (words == std::vector<std::string>{"help"}) {
            print_shell_help();
            last = kExitOk;
            continue;
        }
        last = run_line(words, g, kept);
        take_interrupt();  // a Ctrl-C the command did not take ends nothing more
        std::cout << std::flush;
    }
    return last;
}

}  // namespace ddc::tool
