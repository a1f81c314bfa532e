/*
 * Builds the texts ddtool prints about itself from the CLI11 app tree and the subcommand table:
 * help for the root or any subcommand, version lines and a roff manual page. option_lines reads
 * each option's names, type name, description and default off the declarations. help_text and
 * man_page both render those same lines, so the help and the manual stay in step. define_globals
 * declares the shared options. require_operand stores per-option hints in a function-local map,
 * which missing_operand_hint reads after a failed parse.
 */
#include "tools/cli_docs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "probe/probe_profile.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

namespace {

// Keyed by option address, so a hint is found only for the exact Option object given to
// require_operand. The function-local static is built on first use, whatever order other files run
// in.
std::map<const CLI::Option*, std::string>& hints() {
    static std::map<const CLI::Option*, std::string> map;
    return map;
}

// man_page's section lambda parses both texts again. The first line is the heading, and each later
// line is a term and its text separated by at least two spaces, so that spacing must survive
// edits.
constexpr std::string_view kExitStatus =
    "exit status:\n"
    "  0   done as asked\n"
    "  1   something asked for was not done (refused write, value not read, failed transfer)\n"
    "  2   the command line was wrong (unknown command, option or name, missing operand)\n";

constexpr std::string_view kEnvironment =
    "environment:\n"
    "  DDTOOL_MODULE     the module file when --module is not given\n"
    "  DDTOOL_REGISTRY   the registry folder of register, unregister and modules\n"
    "  DDC_MODULE_CACHE  'off': compute what the module cache beside the module keeps\n"
    "  LANG, LC_ALL      the default of --lang\n"
    "  NO_COLOR          when set, no colour even on a terminal\n";

// Only an app that is a direct child of the root gets a table entry. A nested subcommand sharing a
// top-level name gets nullptr and takes its usage from its own declarations.
const Subcommand* entry_of(const CLI::App& app) {
    for (const Subcommand& s : subcommands())
        if (app.get_parent() != nullptr && app.get_parent()->get_parent() == nullptr && s.name == app.get_name()) return &s;
    return nullptr;
}

// Walks up to, but not including, the root, putting each name in front; subcommand B under A gives
// 'A B'.
std::string path_of(const CLI::App& app) {
    std::string path;
    for (const CLI::App* a = &app; a != nullptr && a->get_parent() != nullptr; a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

struct OptionLine {
    std::string names;  // "-o, --output FILE"
    std::string text;   // description and default
};

// positionals selects operands or named options. The help flag, whose only long name is 'help', is
// left out of both.
std::vector<OptionLine> option_lines(const CLI::App& app, bool positionals) {
    std::vector<OptionLine> out;
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_positional() != positionals || o->get_lnames() == std::vector<std::string>{"help"}) continue;
        OptionLine line;
        if (positionals) {
            line.names = o->get_name();
        } else {
            for (const std::string& s : o->get_snames()) line.names += (line.names.empty() ? "-" : ", -") + s;
            for (const std::string& l : o->get_lnames()) line.names += (line.names.empty() ? "--" : ", --") + l;
            // A type name is added only for options that take a value, so flags like --json list
            // just their names, while others read '-o, --output FILE'.
            if (o->get_type_size() != 0 && !o->get_type_name().empty()) line.names += " " + o->get_type_name();
        }
        line.text = o->get_description();
        if (!o->get_default_str().empty()) line.text += " (default: " + o->get_default_str() + ")";
        out.push_back(line);
    }
    return out;
}

void list(std::ostream& os, const std::vector<OptionLine>& lines) {
    for (const OptionLine& l : lines) os << "  " << pad_to(l.names, 24) << l.text << '\n';
}

// The table's written usage wins for top-level commands. Otherwise the usage is built as '[a|b]
// OPERAND ...' from subcommands and positional names, with the trailing space removed, or is empty
// when there are neither.
std::string usage_of(const CLI::App& app) {
    if (const Subcommand* s = entry_of(app)) return std::string(s->usage);
    std::string u;
    for (const CLI::App* sub : app.get_subcommands({})) u += (u.empty() ? "" : "|") + sub->get_name();
    if (!u.empty()) u = "[" + u + "] ";
    for (const OptionLine& l : option_lines(app, true)) u += l.names + " ";
    if (!u.empty()) u.pop_back();
    return u;
}

}  // namespace

const CLI::App* subcommand_named(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

const CLI::App& root_of(const CLI::App& app) {
    const CLI::App* a = &app;
    while (a->get_parent() != nullptr) a = a->get_parent();
    return *a;
}

void define_globals(CLI::App& app, GlobalOptions& g, bool& version) {
    app.set_help_flag("-h,--help", "show what a command does and takes");
    app.fallthrough();  // global options may follow the subcommand
    // Zero subcommands is allowed so that --version and --help work alone; run_parsed prints the
    // help when none was chosen.
    app.require_subcommand(0, 1);
    // The default is found from ddtool's own place; the manual page and help printed at build time
    // must not carry the path of the machine that built them.
    app.add_option("--module", g.module_path,
                   "the module file to load (default: $DDTOOL_MODULE, else the module installed with ddtool, "
                   "'ddtool --version' names it)")
        ->type_name("PATH");
    app.add_option("--lang", g.lang, "language of labels and texts (default: from LC_ALL, LC_MESSAGES or LANG, else en)")
        ->type_name("en|fr|de|ja")
        ->check(CLI::Validator(
            [](std::string& v) {
                // An empty string accepts the value; any other string is the error CLI11 reports,
                // which usage_message later strips of a repeated option prefix.
                return v == "en" || v == "fr" || v == "de" || v == "ja" ? std::string()
                                                                      : "--lang takes en, fr, de or ja, not '" + v + "'";
            },
            "", "language"));
    app.add_option("--device", g.device, "the device to talk to: sim (the persistent simulated probe), sim:FILE, sim:faults=LIST, "
                    "hartip://HOST[:PORT], hartip+udp://HOST[:PORT] (either with ?unique=XXXXXXXXXX: one device behind a gateway), "
                    "serial:/dev/ttyXXX[,reply-timeout=MS][,link-gap=MS]; each takes ?address=N")
        ->type_name("NAME")
        ->default_str("sim");
    app.add_option("--address", g.address, "the device's polling address (default 0, or the device's ?address=N)")
        ->type_name("N")
        ->check(CLI::Range(0, 63));
    app.add_flag("--json", g.json, "print the machine form (name, label, value, shown, unit, writable)");
    app.add_flag("--version", version, "print the version of ddtool and of the module");
}

// Returns the same option after required(), so it chains like a CLI11 call. A second call for one
// option replaces its hint.
CLI::Option* require_operand(CLI::Option* operand, std::string hint) {
    hints()[operand] = std::move(hint);
    return operand->required();
}

// Options are scanned in declaration order, so with several missing operands the first declared
// one with a hint is reported. A missing operand with no stored hint is passed over.
std::string missing_operand_hint(const CLI::App& app) {
    for (const CLI::Option* o : app.get_options())
        if (o->get_required() && o->count() == 0)
            if (auto it = hints().find(o); it != hints().end()) return it->second;
    return "";
}

std::vector<std::pair<std::string, std::vector<const Subcommand*>>> commands_by_task() {
    // What a person sets out to do; a command missing here is listed under the last heading.
    static constexpr std::pair<std::string_view, std::string_view> kTasks[] = {
        {"look at the device and the module", "info status read menu show items units dump"},
        {"change the device", "write unlock run"},
        {"transfer data sets", "upload download compare print"},
        {"links and devices", "scan identify shell"},
        {"servers", "sim serve"},
        {"the module and ddtool", "modules register unregister help completion man"},
    };
    std::vector<std::pair<std::string, std::vector<const Subcommand*>>> out;
    std::set<std::string_view> placed;
    for (const auto& [task, names] : kTasks) {
        auto& group = out.emplace_back(std::string(task), std::vector<const Subcommand*>{}).second;
        // Splits the space-separated names by hand: substr up to the next space, or the rest when
        // none is left. remove_prefix then drops the name and its space, with min guarding the
        // last name, which has no trailing space.
        for (std::string_view rest = names; !rest.empty();) {
            const std::string_view name = rest.substr(0, rest.find(' '));
            rest.remove_prefix(std::min(rest.size(), name.size() + 1));
            for (const Subcommand& s : subcommands())
                if (s.name == name && placed.insert(s.name).second) group.push_back(&s);
        }
    }
    // Commands under no heading are appended to the last heading, after its listed ones.
    for (const Subcommand& s : subcommands())
        if (placed.count(s.name) == 0) out.back().second.push_back(&s);
    return out;
}

std::string help_text(const CLI::App& app) {
    std::ostringstream os;
    const CLI::App& root = root_of(app);
    // The root gets the task-grouped command list and full global options; any other app gets its
    // own operands, options and nested commands.
    if (&app == &root) {
        os << "usage: ddtool [global options] <command> [<args>]\n\n" << app.get_description() << '\n';
        for (const auto& [task, names] : commands_by_task()) {
            os << '\n' << task << ":\n";
            for (const Subcommand* s : names) os << "  " << pad_to(std::string(s->name), 12) << s->summary << '\n';
        }
        os << "\nglobal options (before or after the command):\n";
        list(os, option_lines(root, false));
        os << "\n'ddtool help <command>' (or 'ddtool <command> --help') describes one command.\n\n"
           << kExitStatus << '\n'
           << kEnvironment;
        return os.str();
    }
    os << "usage: ddtool " << path_of(app) << ' ' << usage_of(app) << "\n\n" << app.get_description() << '\n';
    if (std::vector<OptionLine> ops = option_lines(app, true); !ops.empty()) {
        os << "\noperands:\n";
        list(os, ops);
    }
    if (std::vector<OptionLine> opts = option_lines(app, false); !opts.empty()) {
        os << "\noptions:\n";
        list(os, opts);
    }
    if (std::vector<const CLI::App*> subs = app.get_subcommands({}); !subs.empty()) {
        os << "\ncommands:\n";
        for (const CLI::App* s : subs) os << "  " << pad_to(s->get_name(), 12) << s->get_description() << '\n';
    }
    // Only top-level table entries can add details; nested subcommands never do.
    if (const Subcommand* s = entry_of(app); s != nullptr && !s->details.empty()) os << '\n' << s->details;
    os << "\nglobal options: --module PATH, --lang en|fr|de|ja, --device NAME, --json ('ddtool --help')\n"
       << '\n'
       << kExitStatus;
    return os.str();
}

std::string version_text(const GlobalOptions& g) {
    std::string out = std::string("ddtool ") + DDTOOL_VERSION + '\n';
    // A load failure is caught and reported on the module line, so --version still prints ddtool's
    // own version. When the cache is not used, the reason comes from what open set in `why`.
    try {
        auto host = runtime::ReferenceHost::load(g.module_path, probe::probe_profile());
        host->init();
        out += "module " + g.module_path + " " + trimmed(host::u8(host->info().GetLocalVersion())) + '\n';
        // Whether the computations kept beside the module serve it (made for this build of it).
        std::string why;
        out += runtime::ModuleCache::open(*host, &why) ? "module cache " + runtime::ModuleCache::path_for(g.module_path) + '\n'
                                                      : "module cache not used: " + why + '\n';
    } catch (const std::exception& e) {
        out += "module " + g.module_path + " not loaded: " + e.what() + '\n';
    }
    return out;
}

namespace {

// roff treats a leading dot or quote as a request and a backslash as an escape.
std::string roff(std::string_view text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        // Only at line start: a '.' or quote gets the zero-width '\&' in front, so roff prints it
        // as text. The character itself is then written by the branches below.
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        // A backslash becomes '\e', a printed backslash, and each '-' becomes '\-', so '--json' is
        // written '\-\-json' and keeps its minus signs.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        line_start = c == '\n';
    }
    return out;
}

void man_options(std::ostream& os, const std::vector<OptionLine>& lines) {
    // .TP starts a tagged paragraph: the bold names are the tag, and the text is indented under
    // it.
    for (const OptionLine& l : lines) os << ".TP\n.B " << roff(l.names) << '\n' << roff(l.text) << '\n';
}

}  // namespace

std::string man_page(const CLI::App& root) {
    std::ostringstream os;
    // The date field of .TH is left empty, and the version fills the footer.
    os << ".TH DDTOOL 1 \"\" \"ddtool " << DDTOOL_VERSION << "\" \"User Commands\"\n"
       << ".SH NAME\nddtool \\- " << roff(root.get_description()) << '\n'
       << ".SH SYNOPSIS\n.B ddtool\n[\\fIglobal options\\fR] \\fIcommand\\fR [\\fIargs\\fR]\n"
       << ".SH DESCRIPTION\nddtool loads the device description module in the reference host, talks to the device "
          "(the built\\-in simulated probe by default) and shows items, menus, values and units as a person reads them.\n"
       << ".SH GLOBAL OPTIONS\nThey may stand before or after the command.\n";
    man_options(os, option_lines(root, false));
    os << ".SH COMMANDS\n";
    for (const Subcommand& s : subcommands()) {
        const CLI::App* app = subcommand_named(root, std::string(s.name));
        os << ".SS \"" << s.name << ' ' << roff(s.usage) << "\"\n" << roff(s.summary) << '\n';
        // Without a declared app, the entry keeps only its heading and summary.
        if (app == nullptr) continue;
        man_options(os, option_lines(*app, true));
        man_options(os, option_lines(*app, false));
        for (const CLI::App* sub : app->get_subcommands({})) {
            os << ".TP\n.B " << roff(sub->get_name() + " " + usage_of(*sub)) << '\n' << roff(sub->get_description()) << '\n';
        }
        if (!s.details.empty()) os << ".PP\n" << roff(s.details);
    }
    // Each line after the heading splits at the first double space after its indent, so '  0
    // done as asked' gives tag '0' and text 'done as asked'. Without a double space, gap is npos,
    // the tag takes the rest of the line, and min clamps the text to empty.
    auto section = [&](const char* title, std::string_view body) {
        os << ".SH " << title << '\n';
        std::istringstream in{std::string(body)};
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::size_t start = line.find_first_not_of(' ');
            std::size_t gap = line.find("  ", start);
            os << ".TP\n.B " << roff(line.substr(start, gap - start)) << '\n'
               << roff(line.substr(std::min(line.find_first_not_of(' ', gap), line.size()))) << '\n';
        }
    };
    section("EXIT STATUS", kExitStatus);
    section("ENVIRONMENT", kEnvironment);
    os << ".SH SEE ALSO\n\\fBddtool completion bash\\fR, \\fBddtool completion zsh\\fR\n";
    return os.str();
}

}  // namespace ddc::tool
