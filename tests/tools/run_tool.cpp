#include "tools/run_tool.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ddc::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ddtool-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

struct Spawn {
    std::vector<std::string> env_strings, arg_strings;
    std::vector<char*> envp, argv;
};

// The clean environment and argument vector every run uses.
void prepare(Spawn& sp, const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const char* v : {"LANG", "LC_ALL", "LC_MESSAGES", "DDTOOL_REGISTRY", "XDG_DATA_HOME", "NO_COLOR", "TERM"})
        vars.erase(v);
    vars["LC_ALL"] = "C";
    vars["DDTOOL_MODULE"] = DDC_MODULE_PATH;
    for (const auto& [k, v] : env) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    for (const auto& [k, v] : vars) sp.env_strings.push_back(k + "=" + v);
    for (std::string& s : sp.env_strings) sp.envp.push_back(s.data());
    sp.envp.push_back(nullptr);
    sp.arg_strings.push_back(DDTOOL_PATH);
    sp.arg_strings.insert(sp.arg_strings.end(), args.begin(), args.end());
    for (std::string& s : sp.arg_strings) sp.argv.push_back(s.data());
    sp.argv.push_back(nullptr);
}

int exit_status(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

}  // namespace

ToolResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    TempDir dir;
    const std::string out_path = dir.path() + "/out", err_path = dir.path() + "/err";
    Spawn sp;
    prepare(sp, args, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, sp.argv[0], &actions, nullptr, sp.argv.data(), sp.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + DDTOOL_PATH);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    ToolResult r;
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    r.status = exit_status(wstatus);
    return r;
}

ToolResult run_tool_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    Spawn sp;
    prepare(sp, args, env);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        execve(sp.argv[0], sp.argv.data(), sp.envp.data());
        _exit(127);
    }
    ToolResult r;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    close(master);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    r.status = exit_status(wstatus);
    return r;
}

}  // namespace ddc::test
