// Why the module refuses a write, in words, from the module's own rule evaluation: the host
// recomputes the variable's handling while recording which variables the module reads, then tries
// candidate values of those inputs to find what would permit the write. Only the phrasing of a few
// known rules lives here; the facts (inputs, their values, what is needed) come from evaluation.
// The same functions serve write, download, the shell and the browser.
#pragma once

#include <string>
#include <vector>

namespace ddc::runtime {
class ReferenceHost;
}

namespace ddc::tool {

class Presenter;

// The access level the host's values put in force, found by evaluating the module's write rules on
// probe variables. Never involves showing or comparing a code.
enum class AccessLevel { Locked, First, Second };
AccessLevel access_level(runtime::ReferenceHost& host);
const char* access_level_text(AccessLevel level);  // "locked", "first level", "second level"

// What the handling rule of `name` reads and what it would need.
struct RuleExplanation {
    bool permitted = false;                 // the write is allowed now
    std::vector<std::string> inputs;        // variables the rule read, in first-read order
    std::vector<std::pair<std::string, double>> needed;  // inputs and the values that would permit it
    bool needs_access = false;              // the access code is among what is missing
};
RuleExplanation explain_handling(runtime::ReferenceHost& host, const std::string& name);

// "cannot write NAME: ... (now: ...)" when the handling refuses the write; "" when it permits it.
std::string refusal_text(Presenter& p, const std::string& name);

}  // namespace ddc::tool
