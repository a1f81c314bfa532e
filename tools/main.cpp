// ddtool: inspect and operate the device description module, the reference host and the simulator.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/variant.h"
#include "runtime/module_library.h"
#include "tools/cli.h"

namespace ddc::tool {

namespace {

void print_usage(std::ostream& os) {
    os << "usage: ddtool [--module PATH] [--lang en|fr|de|ja] [--device sim] [--json] <command> [<args>]\n\n"
          "commands:\n";
    for (const Subcommand& s : subcommands()) {
        std::string head = std::string(s.name);
        os << "  " << head << std::string(head.size() < 12 ? 12 - head.size() : 1, ' ') << s.summary << '\n';
    }
    os << "\n'ddtool <command> --help' describes one command.\n";
}

std::string default_lang() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0') continue;
        std::string s(v);
        for (const char* l : {"fr", "de", "ja", "en"})
            if (s.rfind(l, 0) == 0) return l;
        return "en";
    }
    return "en";
}

// Global options may stand before or after the subcommand; everything else goes to the subcommand.
std::vector<std::string> parse_globals(int argc, char** argv, GlobalOptions& g) {
    std::vector<std::string> in(argv + 1, argv + argc), rest;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        if (a == "--") {
            rest.insert(rest.end(), in.begin() + static_cast<long>(i), in.end());
            break;
        }
        if (auto v = take_value(in, i, "--module")) g.module_path = *v;
        else if (auto l = take_value(in, i, "--lang")) {
            if (*l != "en" && *l != "fr" && *l != "de" && *l != "ja")
                throw UsageError("--lang takes en, fr, de or ja, not '" + *l + "'");
            g.lang = *l;
        } else if (auto d = take_value(in, i, "--device")) g.device = *d;
        else if (a == "--json") g.json = true;
        else if (a == "-h" || a == "--help") g.help = true;
        else rest.push_back(a);
    }
    return rest;
}

}  // namespace

std::optional<std::string> take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
        return args[++i];
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
        return a.substr(name.size() + 1);
    return std::nullopt;
}

std::string suggest(std::string_view wrong, const std::vector<std::string>& candidates) {
    // Edit distance, case-insensitive; suggest the closest within a third of the length.
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    std::string best;
    std::size_t best_d = std::max<std::size_t>(2, wrong.size() / 3) + 1;
    for (const std::string& c : candidates) {
        std::vector<std::size_t> prev(c.size() + 1), cur(c.size() + 1);
        for (std::size_t j = 0; j <= c.size(); ++j) prev[j] = j;
        for (std::size_t i = 1; i <= wrong.size(); ++i) {
            cur[0] = i;
            for (std::size_t j = 1; j <= c.size(); ++j) {
                std::size_t sub = prev[j - 1] + (lower(wrong[i - 1]) == lower(c[j - 1]) ? 0 : 1);
                cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
            }
            std::swap(prev, cur);
        }
        if (prev[c.size()] < best_d) {
            best_d = prev[c.size()];
            best = c;
        }
    }
    return best;
}

}  // namespace ddc::tool

int main(int argc, char** argv) {
    using namespace ddc::tool;
    GlobalOptions g;
    g.lang = default_lang();
#ifdef DDC_DEFAULT_MODULE
    g.module_path = DDC_DEFAULT_MODULE;
#endif
    if (const char* m = std::getenv("DDTOOL_MODULE"); m && *m) g.module_path = m;
    try {
        std::vector<std::string> args = parse_globals(argc, argv, g);
        if (args.empty()) {
            print_usage(g.help ? std::cout : std::cerr);
            return g.help ? 0 : 2;
        }
        const std::string name = args.front();
        args.erase(args.begin());
        for (const Subcommand& s : subcommands()) {
            if (s.name != name) continue;
            if (g.help) {
                std::cout << "usage: ddtool " << s.name << ' ' << s.usage << "\n\n" << s.summary << '\n';
                if (!s.details.empty()) std::cout << '\n' << s.details;
                return 0;
            }
            return s.run(g, args);
        }
        std::vector<std::string> names;
        for (const Subcommand& s : subcommands()) names.emplace_back(s.name);
        std::string hint = suggest(name, names);
        throw UsageError("unknown command '" + name + "'" + (hint.empty() ? "" : "; did you mean '" + hint + "'?"));
    } catch (const UsageError& e) {
        std::cerr << "ddtool: " << e.what() << '\n';
        return 2;
    } catch (const ddc::runtime::ModuleError& e) {
        std::cerr << "ddtool: " << e.what() << '\n';
        return 1;
    } catch (const ddc::host::HostError& e) {
        std::cerr << "ddtool: " << e.source() << ": " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ddtool: " << e.what() << '\n';
        return 1;
    }
}
