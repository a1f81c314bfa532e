/*
 * Starts the ddtool binary as a child process in three ways and gathers what it printed and its
 * exit status into a ToolResult. prepare builds every child's environment and argument vector: it
 * copies the test process's environment, drops the locale, colour, terminal, registry and
 * data-home variables, pins the C locale, the built module and a per-run state folder, and lays
 * the caller's overrides on top. run_in redirects the standard streams to files and waits for the
 * end. BackgroundTool keeps the child running with its output on a pipe that read_line and stop
 * drain. type_on_terminal runs it on a pseudo-terminal and types keys as prompts appear.
 */
#include "tools/run_tool.h"
#include "support/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

// The process's own environment, which prepare copies before editing it for the child.
extern char** environ;

namespace ddc::test {

namespace {

// envp and argv point into env_strings and arg_strings, so they stay valid only while this Spawn
// lives and its string vectors are not grown.
struct Spawn {
    std::vector<std::string> env_strings, arg_strings;
    std::vector<char*> envp, argv;
};

// The clean environment and argument vector every run uses. `state_home` gives the run a
// simulated probe of its own (a fresh one) unless `env` names XDG_STATE_HOME itself.
void prepare(Spawn& sp, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& state_home) {
    // A map, so a name that appears twice keeps its last value and the child's environment comes
    // out sorted by name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // Split at the first '=': "A=b=c" gives A with value "b=c"; an entry with no '=' is
        // dropped.
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const char* v : {"LANG", "LC_ALL", "LC_MESSAGES", "DDTOOL_REGISTRY", "XDG_DATA_HOME", "NO_COLOR", "TERM"})
        vars.erase(v);
    // Set before the caller's overrides, so an XDG_STATE_HOME in `env` replaces the fresh folder
    // and lets several runs share one probe.
    vars["XDG_STATE_HOME"] = state_home;
    vars["LC_ALL"] = "C";
    vars["DDTOOL_MODULE"] = DDC_MODULE_PATH;
    // An empty value removes the variable; for example {"DDTOOL_MODULE", ""} runs without the
    // built module.
    for (const auto& [k, v] : env) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    for (const auto& [k, v] : vars) sp.env_strings.push_back(k + "=" + v);
    // Pointers are taken only after every string has been pushed, because a later push could move
    // the strings and leave these pointers dangling.
    for (std::string& s : sp.env_strings) sp.envp.push_back(s.data());
    // posix_spawn and execve both need a null-terminated vector.
    sp.envp.push_back(nullptr);
    // argv[0] is the binary's path, and the callers also pass it as the path to start.
    sp.arg_strings.push_back(DDTOOL_PATH);
    sp.arg_strings.insert(sp.arg_strings.end(), args.begin(), args.end());
    for (std::string& s : sp.arg_strings) sp.argv.push_back(s.data());
    sp.argv.push_back(nullptr);
}

// A child ended by a signal, SIGKILL for example, gives -1 rather than a number derived from the
// signal.
int exit_status(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

// One run: started in `cwd` (when not empty), `input` (when given) as standard input.
ToolResult run_in(const std::string& cwd, const std::vector<std::string>& args, const std::optional<std::string>& input,
                  const std::map<std::string, std::string>& env) {
    // This folder holds the captured streams and is also the run's fresh state home through
    // prepare.
    TempDir dir;
    const std::string out_path = dir.path() + "/out", err_path = dir.path() + "/err", in_path = dir.path() + "/in";
    if (input) {
        std::ofstream in(in_path, std::ios::binary);
        in << *input;
    }
    Spawn sp;
    prepare(sp, args, env, dir.path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without input, standard input is /dev/null, so a read by the tool ends at once instead of
    // waiting on the test's own terminal.
    posix_spawn_file_actions_addopen(&actions, 0, input ? in_path.c_str() : "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes; since the parent reads only after the child has
    // exited, a child that prints a lot cannot fill a pipe and stall.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A GNU extension; the child changes folder before exec, so relative paths in `args` resolve
    // from `cwd`.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, sp.argv[0], &actions, nullptr, sp.argv.data(), sp.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + DDTOOL_PATH);
    int wstatus = 0;
    // Calls waitpid again until the child is reaped, for example after an interruption by a
    // signal.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    ToolResult r;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    r.status = exit_status(wstatus);
    return r;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return run_tool_in("", args, env);
}

ToolResult run_tool_with_input(const std::vector<std::string>& args, const std::optional<std::string>& input,
                               const std::map<std::string, std::string>& env) {
    return run_in("", args, input, env);
}

ToolResult run_tool_in(const std::string& cwd, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
    return run_in(cwd, args, std::nullopt, env);
}

BackgroundTool::BackgroundTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               bool with_errors) {
    Spawn sp;
    // state_ lives as long as this object, so the server keeps one probe until it is destroyed,
    // unless `env` names XDG_STATE_HOME.
    prepare(sp, args, env, state_.path());
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the exec'd program; only the dup2 copies on 1 (and
    // 2) survive exec.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Without `with_errors`, standard error is inherited from the test process.
    if (with_errors) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, sp.argv[0], &actions, nullptr, sp.argv.data(), sp.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that the child is the only writer; reads then see end of
    // file when the child exits instead of waiting out the poll timeout.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start ") + DDTOOL_PATH);
    }
    pid_ = pid;
    out_ = fds[0];
}

BackgroundTool::~BackgroundTool() {
    // pid_ is -1 after stop, so a stopped server is not signalled or waited for again.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0) close(out_);
}

std::string BackgroundTool::read_line(int wait_ms) {
    for (;;) {
        // Bytes after the newline stay for the next call: a buffer of "a\nb" returns "a" and keeps
        // "b".
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{.fd = out_, .events = POLLIN, .revents = 0};
        // On a timeout or poll error an unfinished line stays in buffer_ and "" is returned.
        if (poll(&p, 1, wait_ms) <= 0) return "";
        char buf[1024];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

ToolResult BackgroundTool::stop(int signal) {
    ToolResult r;
    if (pid_ <= 0) return r;
    // The loop below reads until end of file, which comes once the child exits and its copy of the
    // write end is closed.
    kill(pid_, signal);
    char buf[1024];
    for (;;) {
        pollfd p{.fd = out_, .events = POLLIN, .revents = 0};
        // 20 s without output ends the wait: SIGKILL follows, and the status then reads -1.
        if (poll(&p, 1, 20000) == 0) {
            kill(pid_, SIGKILL);  // it did not stop: the status then says so
            break;
        }
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped so the destructor neither kills nor waits again.
    pid_ = -1;
    // Includes a partial line and any whole lines that read_line had buffered but not yet
    // returned.
    r.out = std::move(buffer_);
    r.status = exit_status(wstatus);
    return r;
}

ToolResult type_on_terminal(const std::vector<std::string>& args, const std::string& prompt,
                            const std::vector<std::string>& keys, const std::map<std::string, std::string>& env,
                            int pause_ms) {
    TempDir dir;
    Spawn sp;
    prepare(sp, args, env, dir.path());
    int master = -1;
    // The child gets the pseudo-terminal as its controlling terminal and as standard input, output
    // and error; `master` is the parent's side.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        execve(sp.argv[0], sp.argv.data(), sp.envp.data());
        // Reached only if execve fails; the status then reads 127.
        _exit(127);
    }
    ToolResult r;
    // typed counts keys sent, seen counts prompts shown, and searched is the offset just past the
    // last prompt found, so no prompt is counted twice.
    std::size_t typed = 0, seen = 0, searched = 0;
    // Keys typed after a line's text (a Ctrl-C) wait until the terminal has echoed that text: the
    // line editor is then reading, as when a person presses them.
    std::string after_echo, echo;
    std::size_t echo_from = 0;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, 10'000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            kill(pid, SIGKILL);  // stuck: what it printed so far shows where
            break;
        }
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
        // Counts every new occurrence of the prompt, including several arriving in one read; an
        // empty prompt is never counted, so no key is ever typed.
        for (std::size_t at; !prompt.empty() && (at = r.out.find(prompt, searched)) != std::string::npos;) {
            searched = at + prompt.size();
            ++seen;
        }
        // The echo is sought only in output that arrived after the text was typed, so the same
        // text printed earlier does not release the Ctrl-C.
        if (!after_echo.empty() && r.out.find(echo, echo_from) != std::string::npos) {
            [[maybe_unused]] ssize_t w = write(master, after_echo.data(), after_echo.size());
            after_echo.clear();
        }
        // Key i goes out only after prompt i+1 has shown: with keys {"help\n", "quit\n"}, "help\n"
        // follows the first prompt and "quit\n" the second; while a Ctrl-C is pending, nothing
        // more is typed.
        while (after_echo.empty() && typed < keys.size() && typed < seen) {
            if (typed > 0 && pause_ms > 0) usleep(static_cast<useconds_t>(pause_ms) * 1000);
            std::string k = keys[typed++];
            // "abc\x03" is split into "abc", typed now, and "\x03", typed after the echo; a key
            // that starts with Ctrl-C is typed whole.
            if (const std::size_t ctrl_c = k.find('\x03'); ctrl_c != std::string::npos && ctrl_c > 0) {
                after_echo = k.substr(ctrl_c);
                echo = k.substr(0, ctrl_c);
                echo_from = r.out.size();
                k.resize(ctrl_c);
            }
            [[maybe_unused]] ssize_t w = write(master, k.data(), k.size());
        }
    }
    close(master);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    r.status = exit_status(wstatus);
    return r;
}

// With no prompt and no keys, the output is simply gathered until the terminal closes or 10 s pass
// in silence.
ToolResult run_tool_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return type_on_terminal(args, "", {}, env, 0);
}

}  // namespace ddc::test
