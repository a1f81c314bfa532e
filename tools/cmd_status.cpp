/*
 * Gathers a running probe's status over a device session and prints it as aligned text or, with
 * --json, as JSON. On a terminal the text also ends with a small drawing of the tank. gather reads
 * the summary variables the module registers, the units, the level, water level and probe length,
 * then each element's position and temperature. A failed read is recorded in Status rather than
 * stopping the command. Values are formatted by a Presenter built on the same host the session
 * fills. Recorded failures are printed after the output and make the exit status failed.
 */
#include "tools/cmd_status.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "probe/probe_names.h"
#include "runtime/reference_host.h"
#include "tools/colour.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

namespace {


// One element as gathered: position and temperature as formatted text for output, plus at, the raw
// position used for drawing and the liquid test.
struct Element {
    int number = 0;
    std::string position, temperature;  // shown with unit
    double at = 0;                      // position in the distance unit
    bool in_liquid = false;
};

struct Status {
    // Holds only the names whose read succeeded, in kStatusSummary order; level and water are
    // taken from here.
    std::vector<std::string> summary;  // variables that could be read
    std::vector<Element> elements;
    // Zero when not read. draw_tank treats a zero level or water as absent when placing its notes.
    double level = 0, water = 0, probe = 0;
    std::vector<std::string> failures;
};

// Errors read as their entry; code 0 is a blank entry, which a person reads as "none".
std::string shown(Presenter& p, const std::string& name) {
    // Trimmed first, so a value that is only blanks also becomes "none".
    std::string s = trimmed(p.value_with_unit(name));
    return s.empty() ? "none" : s;
}

// A failed read records its message in st and returns false, so one bad variable costs only its
// own entry.
bool read(Device& d, const std::string& name, Status& st) {
    try {
        d.session().read(name);
        return true;
    } catch (const runtime::SessionError& e) {
        st.failures.push_back(e.what());
        return false;
    }
}

Status gather(Device& d, Presenter& p) {
    Status st;
    runtime::ReferenceHost& host = p.host();
    for (const char* n : probe::kStatusSummary)
        if (host.is_registered(n, host::ItemKind::Variable) && read(d, n, st)) st.summary.push_back(n);
    // The units are read through read_quietly, and no entry is added to st for them.
    for (const char* unit : {probe::kTemperatureUnit, probe::kDistanceUnit}) d.read_quietly(unit);
    auto number = [&](const std::string& n) { return host.value(n).as_double(); };
    auto summarised = [&](const char* n) { return std::find(st.summary.begin(), st.summary.end(), n) != st.summary.end(); };
    if (summarised(probe::kMeasuredDistance)) st.level = number(probe::kMeasuredDistance);
    if (summarised(probe::kWaterLevel)) st.water = number(probe::kWaterLevel);
    if (read(d, probe::kProbeLength, st)) st.probe = number(probe::kProbeLength);
    // Without an element count there are no elements to list.
    if (!read(d, probe::kElementNumber, st)) return st;
    // Clamped to 0..kElements: a negative count lists no elements, and a larger one lists
    // kElements.
    const int count = std::clamp(static_cast<int>(number(probe::kElementNumber)), 0, probe::kElements);
    for (int k = 1; k <= count; ++k) {
        const std::string pos = probe::position_of(k), temp = probe::temperature_of(k);
        // An element whose position or temperature cannot be read is left out; that failure is
        // already recorded.
        if (!read(d, pos, st) || !read(d, temp, st)) continue;
        Element e{.number = k, .position = shown(p, pos), .temperature = shown(p, temp), .at = number(pos)};
        // An element counts as in the liquid when its position lies below the measured level.
        e.in_liquid = e.at < st.level;
        st.elements.push_back(e);
    }
    return st;
}

// A small side view of the tank: the probe down the middle, its elements numbered on it, liquid as
// '~' up to the measured level and water as '=' at the bottom.
void draw_tank(const Status& st, Presenter& p) {
    constexpr int kRows = 14, kWidth = 17, kProbe = 5;
    // The top is the largest of probe length, level, water and element positions. Elements are
    // added next, then 5% headroom, or 1.0 when all are zero, so step is never zero.
    double top = std::max({st.probe, st.level, st.water, 0.0});
    for (const Element& e : st.elements) top = std::max(top, e.at);
    top = top > 0 ? top * 1.05 : 1.0;
    // With a probe of 10 and everything else lower, top is 10.5 and step 0.75, so row 0 spans 9.75
    // to 10.5.
    const double step = top / kRows;
    std::cout << '\n' << "  +" << std::string(kWidth, '-') << "+\n";
    bool level_marked = false, water_marked = false;
    for (int r = 0; r < kRows; ++r) {
        const double high = top - r * step, low = high - step, middle = (high + low) / 2;
        // The band's midpoint chooses the fill. Water is tested first, so '=' wins where both
        // water and liquid reach.
        const char fill = middle < st.water ? '=' : middle < st.level ? '~' : ' ';
        std::string row(kWidth, fill);
        row[kProbe] = '|';
        std::string marks;
        for (const Element& e : st.elements)
            if (e.at >= low && (e.at < high || (r == 0 && e.at <= high)))
                marks += (marks.empty() ? "" : ",") + std::to_string(e.number);
        if (!marks.empty()) {
            row[kProbe] = 'o';
            std::string m = " " + marks;
            // The element numbers overwrite the row after the probe column and are cut off at the
            // wall.
            for (std::size_t i = 0; i < m.size() && kProbe + 1 + i < row.size(); ++i) row[kProbe + 1 + i] = m[i];
        }
        std::string note;
        // Each note appears at most once, and row 0 accepts a level up to one step above its top.
        // A row carries one note only: the level note wins, and a water level in the same band
        // then gets none.
        if (!level_marked && st.level > 0 && st.level >= low && st.level < high + (r == 0 ? step : 0)) {
            note = "  <- liquid level " + shown(p, probe::kMeasuredDistance);
            level_marked = true;
        } else if (!water_marked && st.water > 0 && st.water >= low && st.water < high) {
            note = "  <- water " + shown(p, probe::kWaterLevel);
            water_marked = true;
        }
        std::cout << "  |" << row << '|' << note << '\n';
    }
    std::cout << "  +" << std::string(kWidth, '-') << "+  (o n: element n)\n";
}

int run_status(const GlobalOptions& g) {
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    auto device = open_session(g, *host);
    Status st = gather(*device, p);
    if (g.json) {
        Json values = Json::array();
        for (const std::string& n : st.summary) {
            Json e = entry_json(p, n);
            // The two error entries also carry "shown", the blank-as-none text of the text output.
            if (n == probe::kErrors[0] || n == probe::kErrors[1]) e["shown"] = shown(p, n);
            values.push_back(e);
        }
        Json elements = Json::array();
        for (const Element& e : st.elements) {
            elements.push_back({{"number", e.number},
                                {"position", entry_json(p, probe::position_of(e.number))},
                                {"temperature", entry_json(p, probe::temperature_of(e.number))},
                                {"in_liquid", e.in_liquid}});
        }
        std::cout << Json{{"values", values}, {"elements", elements}}.dump(2) << '\n';
    } else {
        std::size_t width = 0;
        // Labels are padded to the widest label plus two spaces.
        for (const std::string& n : st.summary) width = std::max(width, display_width(trimmed(p.label(n))));
        for (const std::string& n : st.summary)
            std::cout << pad_to(trimmed(p.label(n)), width + 2) << shown(p, n) << '\n';
        if (!st.elements.empty()) {
            // Each column is at least as wide as its heading.
            std::size_t pw = std::string("position").size(), tw = std::string("temperature").size();
            for (const Element& e : st.elements) {
                pw = std::max(pw, display_width(e.position));
                tw = std::max(tw, display_width(e.temperature));
            }
            std::cout << "\n #  | " << pad_to("position", pw + 1) << "| " << pad_to("temperature", tw + 1) << "| in liquid\n";
            for (const Element& e : st.elements) {
                char num[8];
                std::snprintf(num, sizeof num, "%2d", e.number);
                std::cout << ' ' << num << " | " << pad_to(e.position, pw + 1) << "| " << pad_to(e.temperature, tw + 1) << "| "
                          << (e.in_liquid ? "yes" : "no") << '\n';
            }
        }
        // Drawn only when stdout is a terminal, so piped output holds just the tables.
        if (isatty(STDOUT_FILENO) != 0) draw_tank(st, p);
    }
    for (const std::string& f : st.failures) print_error("status: " + f);
    return st.failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace

Runner define_status(CLI::App&, const GlobalOptions& g) {
    return [&g] { return run_status(g); };
}

}  // namespace ddc::tool
