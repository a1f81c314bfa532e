/*
 * Generates bash and zsh completion scripts for ddtool as text. completion_names gathers item
 * names and enumeration texts from the loaded host. bash_completion and zsh_completion then embed
 * those lists and the option names read from the CLI::App tree, and add a fixed shell function.
 * For item arguments, names are split into those a person uses and internal ones, and the scripts
 * offer the internal ones only when no ordinary name matches. Each embedded list passes through
 * the quoting helpers, so the shell reads names and texts literally.
 */
#include "tools/completion.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "host/text.h"
#include "runtime/reference_host.h"
#include "tools/cli_docs.h"
#include "tools/item_kinds.h"
#include "tools/present.h"

namespace ddc::tool {

namespace {

// $'...' quoting, understood by bash and zsh alike; lines joined by newlines.
std::string dollar_quote(const std::vector<std::string>& lines) {
    // Backslashes and single quotes get a backslash, bytes below 0x20 and 0x7f become \xHH
    // escapes, and other bytes, UTF-8 included, pass through. Lines are joined by the two
    // characters \n, which the shell reads as a newline. For lines {"a'b", "c"} the result is
    // $'a\'b\nc'.
    std::string out = "$'";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\\n";
        for (char c : lines[i]) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '\\' || c == '\'') out += std::string("\\") + c;
            else if (u < 0x20 || u == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", u);
                out += buf;
            } else out += c;
        }
    }
    return out + "'";
}

std::string single_quote(const std::string& s) {
    std::string out = "'";
    // Nothing escapes inside '...', so each quote closes the string, adds an escaped quote and
    // reopens it: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string words(const std::vector<std::string>& list) {
    std::string out;
    // Space-joined; an empty list gives an empty string, so the shell variable or array ends up
    // empty.
    for (const std::string& w : list) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Names that are safe as bare words in a script (item names are identifiers; anything else is
// left out rather than quoted into a word list).
std::vector<std::string> safe(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& w : list)
        if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") ==
                              std::string::npos)
            out.push_back(w);
    return out;
}

std::vector<std::string> options_of(const CLI::App& app) {
    std::vector<std::string> out;
    for (const CLI::Option* o : app.get_options()) {
        // Positional arguments have no option name, so they are skipped; each short name gets one
        // dash and each long name two.
        if (o->get_positional()) continue;
        for (const std::string& s : o->get_snames()) out.push_back("-" + s);
        for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
    }
    return out;
}

// Options that take a value (the word after them is not the command).
std::vector<std::string> valued_options(const CLI::App& root) {
    std::vector<std::string> out;
    auto add = [&](const CLI::App& app) {
        for (const CLI::Option* o : app.get_options()) {
            // A type size of zero marks a flag that takes no value, so it is left out.
            if (o->get_positional() || o->get_type_size() == 0) continue;
            for (const std::string& s : o->get_snames()) out.push_back("-" + s);
            for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
        }
    };
    add(root);
    // Each listed subcommand present in the tree contributes its valued options as well.
    for (const Subcommand& s : subcommands())
        if (const CLI::App* sub = subcommand_named(root, std::string(s.name))) add(*sub);
    // The same option name can come from several subcommands; sorting and then erasing adjacent
    // repeats leaves each name once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The names a person uses, or (internal) the others.
std::vector<std::string> people(const std::vector<std::string>& list, bool internal = false) {
    std::vector<std::string> out;
    // Unsafe names are dropped from both halves; is_internal_name decides which half a safe name
    // lands in, so each name appears in exactly one of the two lists.
    for (const std::string& w : safe(list))
        if (is_internal_name(w) == internal) out.push_back(w);
    return out;
}

std::vector<std::string> command_names() {
    std::vector<std::string> out;
    for (const Subcommand& s : subcommands()) out.emplace_back(s.name);
    return out;
}

// The subcommands of `sim` (reset, set, show, serve), as declared.
std::vector<std::string> sim_commands(const CLI::App& root) {
    std::vector<std::string> out;
    // An empty filter takes every subcommand of sim; without a sim subcommand the list stays
    // empty.
    if (const CLI::App* sim = subcommand_named(root, "sim"))
        for (const CLI::App* sub : sim->get_subcommands({})) out.push_back(sub->get_name());
    return out;
}

// One list serves both shells' --kind completion.
constexpr const char* kKinds = "variables commands collections menus methods relations arrays";

}  // namespace

// Names are gathered once from the host, so both scripts can be printed from the same data;
// enumeration texts come from the presenter in the requested language.
CompletionNames completion_names(runtime::ReferenceHost& host, const std::string& lang) {
    CompletionNames n;
    Presenter p(host, lang);
    n.variables = host.registered(host::ItemKind::Variable);
    n.menus = host.registered(host::ItemKind::Menu);
    n.methods = host.registered(host::ItemKind::Method);
    n.items = all_item_names(host);
    for (const std::string& v : n.variables) {
        host::Ref<host::VarType> t = host.variable(v)->Type();
        // Only enumerated variables get texts; the scripts complete them after NAME= for the write
        // command.
        if (static_cast<VarKind>(t->Kind()) != VarKind::Enumerated) continue;
        std::vector<std::string>& texts = n.enum_texts[v];
        // Texts keep the order of the type's EnumValues and are in the presenter's language, so
        // completion offers what a person would type in that language.
        for (const host::Ref<host::EnumValue>& e : t->EnumValues()) texts.push_back(p.text(e->Description()));
    }
    return n;
}

std::string bash_completion(const CLI::App& root, const CompletionNames& n) {
    std::ostringstream os;
    // The data parts are shell assignments built by the helpers; each string value is
    // single-quoted so the shell reads it literally.
    os << "# bash completion for ddtool, printed by 'ddtool completion bash'.\n"
          "# Load it with: source <(ddtool completion bash)\n"
       << "_ddtool_commands=" << single_quote(words(command_names())) << '\n'
       << "_ddtool_globals=" << single_quote(words(options_of(root))) << '\n'
       << "_ddtool_variables=" << single_quote(words(people(n.variables))) << '\n'
       << "_ddtool_variables_inner=" << single_quote(words(people(n.variables, true))) << '\n'
       << "_ddtool_menus=" << single_quote(words(people(n.menus))) << '\n'
       << "_ddtool_menus_inner=" << single_quote(words(people(n.menus, true))) << '\n'
       << "_ddtool_methods=" << single_quote(words(people(n.methods))) << '\n'
       << "_ddtool_methods_inner=" << single_quote(words(people(n.methods, true))) << '\n'
       << "_ddtool_items=" << single_quote(words(people(n.items))) << '\n'
       << "_ddtool_items_inner=" << single_quote(words(people(n.items, true))) << '\n'
       << "declare -A _ddtool_options=(\n";
    // One associative-array entry per subcommand, keyed by its name and holding only its own
    // options; the globals are added when completing.
    for (const Subcommand& s : subcommands())
        if (const CLI::App* sub = subcommand_named(root, std::string(s.name)))
            os << "  [" << s.name << "]=" << single_quote(words(options_of(*sub))) << '\n';
    os << ")\ndeclare -A _ddtool_enums=(\n";
    for (const auto& [name, texts] : n.enum_texts)
        if (!safe({name}).empty()) os << "  [" << name << "]=" << dollar_quote(texts) << '\n';
    // The shell function takes the command to be the first word that is neither an option nor the
    // value after a valued option. Bash splits NAME=VALUE at '='. With the cursor right after '=',
    // cur is "=" and prev is NAME. After typing "ki", prev is "=" and NAME sits two words back.
    // The enumeration texts are then split on newlines, matched by prefix and escaped with printf
    // %q.
    os << ")\n"
       << "_ddtool() {\n"
          "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd='' name='' i w words='' inner=''\n"
          "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
          "    w=${COMP_WORDS[i]}\n"
          "    case \" "
       << words(valued_options(root))
       << " \" in *\" $w \"*) ((i++)); continue ;; esac\n"
          "    [[ $w == -* || $w == = ]] && continue\n"
          "    cmd=$w; break\n"
          "  done\n"
          "  # NAME=VALUE: bash splits the word at '='\n"
          "  if [[ $cur == = ]]; then name=$prev; cur=''; elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then "
          "name=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
          "  if [[ -n $name ]]; then\n"
          "    local IFS=$'\\n' t; COMPREPLY=()\n"
          "    for t in ${_ddtool_enums[$name]}; do [[ $t == \"$cur\"* ]] && COMPREPLY+=(\"$(printf %q \"$t\")\"); done\n"
          "    return\n"
          "  fi\n"
          "  case $prev in\n"
          "    --lang) COMPREPLY=($(compgen -W 'en fr de ja' -- \"$cur\")); return ;;\n"
          "    --device) COMPREPLY=($(compgen -W 'sim' -- \"$cur\")); return ;;\n"
          "    --kind) COMPREPLY=($(compgen -W '"
       << kKinds
       << "' -- \"$cur\")); return ;;\n"
          "    --module|-o|--output|--registry) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
          "    --set) _ddtool_assign; return ;;\n"
          "  esac\n"
          "  if [[ -z $cmd ]]; then COMPREPLY=($(compgen -W \"$_ddtool_commands $_ddtool_globals\" -- \"$cur\")); return; fi\n"
          "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"${_ddtool_options[$cmd]} $_ddtool_globals\" -- \"$cur\")); "
          "return; fi\n"
          "  case $cmd in\n"
          "    read) words=$_ddtool_variables inner=$_ddtool_variables_inner ;;\n"
          "    write) _ddtool_assign; return ;;\n"
          "    show) words=$_ddtool_items inner=$_ddtool_items_inner ;;\n"
          "    menu) words=$_ddtool_menus inner=$_ddtool_menus_inner ;;\n"
          "    run) words=$_ddtool_methods inner=$_ddtool_methods_inner ;;\n"
          "    sim) words=" << single_quote(words(sim_commands(root))) << " ;;\n"
          "    help) words=$_ddtool_commands ;;\n"
          "    completion) words='bash zsh' ;;\n"
          "    units) words='convert' ;;\n"
          "    download|register|unregister) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
          "  esac\n"
          "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
          "  # The host's inner names only when nothing a person uses fits.\n"
          "  if ((${#COMPREPLY[@]} == 0)) && [[ -n $cur ]]; then COMPREPLY=($(compgen -W \"$inner\" -- \"$cur\")); fi\n"
          "}\n"
          "_ddtool_assign() {\n"
          "  COMPREPLY=($(compgen -W \"$_ddtool_variables\" -S = -- \"$cur\"))\n"
          "  if ((${#COMPREPLY[@]} == 0)) && [[ -n $cur ]]; then\n"
          "    COMPREPLY=($(compgen -W \"$_ddtool_variables_inner\" -S = -- \"$cur\"))\n"
          "  fi\n"
          "  compopt -o nospace 2>/dev/null\n"
          "}\n"
          "complete -F _ddtool ddtool\n";
    return os.str();
}

std::string zsh_completion(const CLI::App& root, const CompletionNames& n) {
    std::ostringstream os;
    os << "#compdef ddtool\n"
          "# zsh completion for ddtool, printed by 'ddtool completion zsh'.\n"
          "# Load it with: source <(ddtool completion zsh)   (after compinit)\n"
          "_ddtool() {\n"
          "  local -a commands variables menus methods items globals valued\n"
          "  local -a variables_inner menus_inner methods_inner items_inner\n"
          "  local -A options enums\n"
          "  commands=(\n";
    // Each command is written as 'name:summary', so _describe can show the summary beside the
    // name.
    for (const Subcommand& s : subcommands()) os << "    " << single_quote(std::string(s.name) + ":" + std::string(s.summary)) << '\n';
    os << "  )\n"
       << "  globals=(" << words(options_of(root)) << ")\n"
       << "  valued=(" << words(valued_options(root)) << ")\n"
       << "  variables=(" << words(people(n.variables)) << ")\n"
       << "  variables_inner=(" << words(people(n.variables, true)) << ")\n"
       << "  menus=(" << words(people(n.menus)) << ")\n"
       << "  menus_inner=(" << words(people(n.menus, true)) << ")\n"
       << "  methods=(" << words(people(n.methods)) << ")\n"
       << "  methods_inner=(" << words(people(n.methods, true)) << ")\n"
       << "  items=(" << words(people(n.items)) << ")\n"
       << "  items_inner=(" << words(people(n.items, true)) << ")\n"
       << "  options=(\n";
    for (const Subcommand& s : subcommands())
        if (const CLI::App* sub = subcommand_named(root, std::string(s.name)))
            os << "    " << s.name << ' ' << single_quote(words(options_of(*sub))) << '\n';
    os << "  )\n  enums=(\n";
    // Same safe-name filter as the bash enums; the value is newline-joined text that
    // ${(f)enums[$name]} splits back into lines.
    for (const auto& [name, texts] : n.enum_texts)
        if (!safe({name}).empty()) os << "    " << name << ' ' << dollar_quote(texts) << '\n';
    // zsh arrays start at 1 and words[1] is ddtool itself, so the scan begins at 2;
    // ${valued[(Ie)word]} is the exact-match index, non-zero when the word is a valued option.
    // compadd fails when it adds nothing, which is what lets '||' fall back to the inner names.
    os << "  )\n"
          "  local cmd='' i\n"
          "  for ((i = 2; i < CURRENT; i++)); do\n"
          "    if (( ${valued[(Ie)${words[i]}]} )); then ((i++)); continue; fi\n"
          "    [[ ${words[i]} == -* ]] && continue\n"
          "    cmd=${words[i]}; break\n"
          "  done\n"
          "  case ${words[CURRENT-1]} in\n"
          "    --lang) compadd en fr de ja; return ;;\n"
          "    --device) compadd sim; return ;;\n"
          "    --kind) compadd "
       << kKinds
       << "; return ;;\n"
          "    --module|-o|--output|--registry) _files; return ;;\n"
          "    --set) compadd -S '=' -a variables || compadd -S '=' -a variables_inner; return ;;\n"
          "  esac\n"
          "  if [[ -z $cmd ]]; then\n"
          "    if [[ $PREFIX == -* ]]; then compadd -a globals; else _describe 'command' commands; fi\n"
          "    return\n"
          "  fi\n"
          "  if [[ $PREFIX == -* ]]; then compadd -- ${=options[$cmd]} $globals; return; fi\n"
          "  case $cmd in\n"
          "    write)\n"
          "      if [[ $PREFIX == *=* ]]; then\n"
          "        local name=${PREFIX%%=*}\n"
          "        compset -P '*='\n"
          "        compadd -- ${(f)enums[$name]}\n"
          "      else\n"
          "        compadd -S '=' -a variables || compadd -S '=' -a variables_inner\n"
          "      fi ;;\n"
          "    read) compadd -a variables || compadd -a variables_inner ;;\n"
          "    show) compadd -a items || compadd -a items_inner ;;\n"
          "    menu) compadd -a menus || compadd -a menus_inner ;;\n"
          "    run) compadd -a methods || compadd -a methods_inner ;;\n"
          "    sim) compadd " << words(sim_commands(root)) << " ;;\n"
          "    help) _describe 'command' commands ;;\n"
          "    completion) compadd bash zsh ;;\n"
          "    units) compadd convert ;;\n"
          "    download|register|unregister) _files ;;\n"
          "  esac\n"
          "}\n"
          "# Autoloaded from fpath (an installed copy) the file is the function's body: complete now.\n"
          "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then _ddtool \"$@\"; else compdef _ddtool ddtool; fi\n";
    return os.str();
}

}  // namespace ddc::tool
