/*
 * Turns the record of a site into a report. build_report takes every recorded device whose gateway
 * is still in the site file and attaches three things: its latest upload, its drift, and its
 * status extended with the drift in words. The latest upload's data set is parsed once to draw the
 * tank, then cleared. The drift comes from one Fleet::diff call for all devices. report_json and
 * report_html render the same SiteReport. Both sort each device with status_class into ok, drift,
 * failed or other, so the counts, the JSON "state" and the page's colours agree. Every text that
 * goes into the page passes through esc.
 */
#include "fleet/report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "probe/probe_names.h"

namespace ddc::fleet {

namespace {

// Escapes the five characters that are special in HTML text and in quoted attribute values.
// Without this, tags, statuses or shown values holding such characters could break the page's
// markup.
std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Strips spaces only, not tabs or newlines, from both ends. An empty or all-space text gives an
// empty result, and "  12.5 " gives "12.5".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Coordinates in the drawing carry one decimal place, so 159.6296 is written as "159.6".
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// A value counts as a number only when the data set holds it, it is not a string, and its double
// is finite. NaN and infinity give nullopt, so they never reach the drawing's scale or colours.
std::optional<double> number_of(const runtime::DataSet& data, const std::string& name) {
    const host::Variant* v = data.find(name);
    if (v == nullptr || v->is_string()) return std::nullopt;
    const double d = v->as_double();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Joins the shown text and its unit with one space. When either is empty after trimming, only the
// shown text is returned, so a unit with no value gives an empty text.
std::string shown_of(const runtime::DataSet& data, const std::string& name) {
    const runtime::EntryText* t = data.text(name);
    if (t == nullptr) return {};
    const std::string v = trim(t->shown), u = trim(t->unit);
    return u.empty() || v.empty() ? v : v + " " + u;
}

// The tank from the side, as the configurator draws it: walls, liquid up to the level, water at
// the bottom, the probe down the middle with its elements coloured from coldest (blue) to warmest
// (red).
std::string tank_svg(const TankPicture& t, const std::string& id) {
    // The view box is 360 by 300. Heights map onto y between TOP and BOTTOM (260 units). The tank
    // body is 150 wide from x 110, so the probe at x 185 runs down its middle.
    constexpr int W = 360, H = 300, TOP = 20, BOTTOM = 280, TANK_X = 110, TANK_W = 150, PROBE_X = 185;
    // The tallest of probe length, level, water and every element position sets the scale. The
    // 1e-6 floor keeps y from dividing by zero when all of them are zero.
    double span = std::max({t.probe_length, t.level, t.water, 1e-6});
    for (const TankElement& e : t.elements) span = std::max(span, e.at);
    // Adds 8% headroom so the highest mark sits below the tank's top edge. Example: a span of 10
    // becomes 10.8, and a level of 5 then maps to 280 - 260*5/10.8, about 159.6.
    span *= 1.08;
    auto y = [&](double h) { return BOTTOM - (BOTTOM - TOP) * std::max(0.0, h) / span; };
    // Only elements with a numeric temperature set the coldest and warmest values.
    double lo = 1e300, hi = -1e300;
    for (const TankElement& e : t.elements)
        if (e.degrees) {
            lo = std::min(lo, *e.degrees);
            hi = std::max(hi, *e.degrees);
        }
    // Elements without a numeric temperature are grey. Otherwise the temperature's place between
    // lo and hi turns the hue from 240 (blue) to 0 (red). Example: lo 10, hi 30 and 25 degrees
    // give f 0.75, hence hue 60. When all temperatures are equal, f is 0.5 (hue 120).
    auto colour = [&](const std::optional<double>& d) {
        if (!d) return std::string("#888");
        const double f = hi > lo ? std::clamp((*d - lo) / (hi - lo), 0.0, 1.0) : 0.5;
        char b[48];
        std::snprintf(b, sizeof b, "hsl(%.0f, 75%%, 50%%)", 240 - 240 * f);
        return std::string(b);
    };
    std::ostringstream s;
    // The water rectangle is written after the liquid, so it covers the liquid's lower part. The
    // probe line starts 10 above the tank top and ends at y(0), the tank bottom. The water label
    // is kept at least 4 above the bottom.
    s << "<svg class=\"tank\" id=\"tank-" << esc(id) << "\" viewBox=\"0 0 " << W << ' ' << H
      << "\" role=\"img\" aria-label=\"tank picture of " << esc(id) << "\"><title>Tank with the probe's elements</title>"
      << "<rect x=\"" << TANK_X << "\" y=\"" << TOP << "\" width=\"" << TANK_W << "\" height=\"" << BOTTOM - TOP
      << "\" fill=\"#f1f4f7\" stroke=\"#44546a\" stroke-width=\"2\"/>"
      << "<rect class=\"liquid\" x=\"" << TANK_X + 1 << "\" y=\"" << num(y(t.level)) << "\" width=\"" << TANK_W - 2
      << "\" height=\"" << num(BOTTOM - y(t.level)) << "\" fill=\"#cfe3f6\"/>"
      << "<rect class=\"water\" x=\"" << TANK_X + 1 << "\" y=\"" << num(y(t.water)) << "\" width=\"" << TANK_W - 2
      << "\" height=\"" << num(BOTTOM - y(t.water)) << "\" fill=\"#6f9fcf\"/>"
      << "<line x1=\"" << PROBE_X << "\" y1=\"" << TOP - 10 << "\" x2=\"" << PROBE_X << "\" y2=\"" << num(y(0))
      << "\" stroke=\"#333\" stroke-width=\"3\"/>"
      << "<g class=\"level\" data-value=\"" << esc(t.level_shown) << "\"><line x1=\"" << TANK_X - 15 << "\" y1=\""
      << num(y(t.level)) << "\" x2=\"" << TANK_X + TANK_W + 8 << "\" y2=\"" << num(y(t.level))
      << "\" stroke=\"#1d5fa8\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/><text x=\"4\" y=\"" << num(y(t.level) + 4)
      << "\" fill=\"#1d5fa8\" font-size=\"11\">level " << esc(t.level_shown) << "</text></g>"
      << "<text class=\"water-bottom\" x=\"4\" y=\"" << num(std::min<double>(BOTTOM - 4, y(t.water) + 4))
      << "\" fill=\"#2e5f8f\" font-size=\"11\">water " << esc(t.water_shown) << "</text>";
    // The averages are drawn only when the upload holds them. The gas label sits 8 above the level
    // line but no higher than TOP+14. The liquid label sits 16 below the level but no lower than
    // BOTTOM-16.
    if (!t.gas_average.empty())
        s << "<text class=\"gas-average\" x=\"" << TANK_X + 6 << "\" y=\"" << num(std::max<double>(TOP + 14, y(t.level) - 8))
          << "\" font-size=\"11\">gas " << esc(t.gas_average) << "</text>";
    if (!t.liquid_average.empty())
        s << "<text class=\"liquid-average\" x=\"" << TANK_X + 6 << "\" y=\"" << num(std::min<double>(BOTTOM - 16, y(t.level) + 16))
          << "\" font-size=\"11\">liquid " << esc(t.liquid_average) << "</text>";
    // Each element is a circle on the probe at its position, coloured by its temperature and
    // labelled with its number and shown temperature.
    for (const TankElement& e : t.elements) {
        s << "<g class=\"element\" data-number=\"" << e.number << "\"><circle cx=\"" << PROBE_X << "\" cy=\"" << num(y(e.at))
          << "\" r=\"5\" fill=\"" << colour(e.degrees) << "\" stroke=\"#222\"/><text x=\"" << PROBE_X + 9 << "\" y=\""
          << num(y(e.at) + 4) << "\" font-size=\"10\">" << e.number << ": " << esc(e.temperature) << "</text></g>";
    }
    s << "</svg>";
    return s.str();
}

// A device the module does not serve is "other", whatever its status says. Failure is read from
// the start of the status text (rfind at 0 is a prefix test), which still works after build_report
// has appended to it. "drift" needs actual differences. A drift that only holds a problem stays
// "ok".
std::string status_class(const DeviceReport& d) {
    if (!d.device.served) return "other";
    if (d.status.rfind("upload failed", 0) == 0 || d.status.rfind("not identified", 0) == 0) return "failed";
    if (d.drift && !d.drift->differences.empty()) return "drift";
    return "ok";
}

}  // namespace

// Without both the probe length and the measured distance, the picture stays unavailable and
// empty. A missing water level counts as 0.
TankPicture tank_of(const runtime::DataSet& data) {
    TankPicture t;
    const auto length = number_of(data, probe::kProbeLength), level = number_of(data, probe::kMeasuredDistance);
    if (!length || !level) return t;
    t.available = true;
    t.probe_length = *length;
    t.level = *level;
    t.water = number_of(data, probe::kWaterLevel).value_or(0);
    t.level_shown = shown_of(data, probe::kMeasuredDistance);
    t.water_shown = shown_of(data, probe::kWaterLevel);
    if (const auto* u = data.text(probe::kDistanceUnit)) t.distance_unit = trim(u->shown);
    if (const auto* u = data.text(probe::kTemperatureUnit)) t.temperature_unit = trim(u->shown);
    t.liquid_average = shown_of(data, "parLiquidAverageTemperature");
    t.gas_average = shown_of(data, "parGasAverageTemperature");
    // The element count is clamped to 0..probe::kElements, so a wrong or negative count reads no
    // more elements than the probe has. Elements without a numeric position are skipped, so the
    // numbers in the list may have gaps.
    const int count = std::clamp(static_cast<int>(number_of(data, probe::kElementNumber).value_or(0)), 0, probe::kElements);
    for (int k = 1; k <= count; ++k) {
        const auto at = number_of(data, probe::position_of(k));
        if (!at) continue;
        TankElement e{.number = k, .at = *at, .position = shown_of(data, probe::position_of(k)),
                      .temperature = shown_of(data, probe::temperature_of(k)), .degrees = number_of(data, probe::temperature_of(k))};
        t.elements.push_back(std::move(e));
    }
    return t;
}

// The drift of every device is computed once up front, with no device named, then matched to
// devices by record id. Devices whose gateway is no longer in the site file are left out.
SiteReport build_report(Fleet& fleet) {
    SiteReport r;
    r.site = fleet.site().file;
    r.store = fleet.record().describe();
    r.generated_at = runtime::utc_timestamp(std::chrono::system_clock::now());
    std::vector<Fleet::Drift> drifts = fleet.diff();
    for (const store::DeviceRecord& d : fleet.record().devices()) {
        if (fleet.site().find(d.gateway) == nullptr) continue;
        DeviceReport dr;
        dr.device = d;
        dr.status = d.status;
        if (d.served) {
            if (auto latest = fleet.record().latest_upload(d.id)) {
                try {
                    // If the data set no longer parses, the tank stays unavailable.
                    dr.tank = tank_of(runtime::parse_data_set(latest->data_set, "upload " + std::to_string(latest->id)));
                } catch (const std::exception&) {
                    // A data set that no longer parses shows no tank; the drift says why.
                }
                // The data set text is cleared once the tank has been drawn, so the report does
                // not carry every device's full upload.
                latest->data_set.clear();
                dr.latest = std::move(latest);
            }
            for (Fleet::Drift& x : drifts)
                if (x.device.id == d.id) dr.drift = x;
            // The status gains the drift in words. Three differences append "; 3 settings differ
            // from the approved baseline". A comparison with no differences and no problem appends
            // "; as approved". Otherwise the problem is appended.
            if (dr.drift && !dr.drift->differences.empty()) {
                ++r.drifting;
                dr.status += "; " + std::to_string(dr.drift->differences.size()) +
                         (dr.drift->differences.size() == 1 ? " setting differs" : " settings differ") + " from the approved baseline";
            } else if (dr.drift && dr.drift->problem.empty()) {
                dr.status += "; as approved";
            } else if (dr.drift) {
                dr.status += "; " + dr.drift->problem;
            }
        }
        // Failures are counted through status_class, so a device the module does not serve never
        // counts as failed.
        if (status_class(dr) == "failed") ++r.failed;
        r.devices.push_back(std::move(dr));
    }
    return r;
}

// The JSON keeps its keys in insertion order. Missing upload ids and an empty problem become null.
// "latest_upload", "drift" and "tank" appear only when the device has them. The tank carries only
// the shown texts, not the numbers behind the drawing.
nlohmann::ordered_json report_json(const SiteReport& r) {
    using J = nlohmann::ordered_json;
    J devices = J::array();
    for (const DeviceReport& d : r.devices) {
        J j{{"gateway", d.device.gateway},
            {"unique_id", d.device.identity.unique_id},
            {"tag", d.device.identity.tag},
            {"manufacturer", d.device.identity.manufacturer},
            {"device_type", d.device.identity.device_type},
            {"device_id", d.device.identity.device_id},
            {"device_revision", d.device.identity.device_revision},
            {"served", d.device.served},
            {"last_seen", d.device.last_seen},
            {"status", d.status},
            {"state", status_class(d)}};
        if (d.latest)
            j["latest_upload"] = {{"id", d.latest->id}, {"taken_at", d.latest->taken_at},
                                  {"transactions", d.latest->figures.transactions}, {"bytes", d.latest->figures.bytes},
                                  {"wire_seconds", d.latest->figures.wire_seconds}};
        if (d.drift) {
            J diffs = J::array();
            for (const ops::Difference& x : d.drift->differences)
                diffs.push_back({{"name", x.name}, {"approved", x.first.shown}, {"now", x.second.shown}});
            j["drift"] = {{"approved_upload", d.drift->approved ? J(*d.drift->approved) : J(nullptr)},
                          {"latest_upload", d.drift->latest ? J(*d.drift->latest) : J(nullptr)},
                          {"differences", diffs},
                          {"problem", d.drift->problem.empty() ? J(nullptr) : J(d.drift->problem)}};
        }
        if (d.tank.available) {
            J elements = J::array();
            for (const TankElement& e : d.tank.elements)
                elements.push_back({{"number", e.number}, {"position", e.position}, {"temperature", e.temperature}});
            j["tank"] = {{"level", d.tank.level_shown}, {"water", d.tank.water_shown}, {"elements", elements}};
        }
        devices.push_back(j);
    }
    return J{{"site", r.site}, {"store", r.store}, {"generated_at", r.generated_at},
             {"devices", devices}, {"drifting", r.drifting}, {"failed", r.failed}};
}

// The page has a summary line and a table whose device cells link to each device's section through
// "#d-" plus the unique id. One section per device follows, classed by status_class so the inline
// stylesheet colours its border and state line.
std::string report_html(const SiteReport& r) {
    std::ostringstream s;
    s << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Site report: " << esc(r.site)
      << "</title><style>"
         "body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:.5em 0}"
         "td,th{border:1px solid #bbb;padding:.25em .5em;text-align:left;vertical-align:top}"
         ".device{border:1px solid #ccc;border-radius:6px;padding:.5em 1em;margin:1em 0;display:flex;gap:1.5em;flex-wrap:wrap}"
         ".device.drift{border-color:#c77d00}.device.failed{border-color:#b00020}.device.other{opacity:.7}"
         ".state{font-weight:bold}.drift .state{color:#c77d00}.failed .state{color:#b00020}.ok .state{color:#1b6e1b}"
         "svg.tank{width:300px;height:250px}"
         "</style></head><body>\n<h1>Site report</h1>\n<p>Site <code>" << esc(r.site) << "</code>, record " << esc(r.store)
      << ", made " << esc(r.generated_at) << ".</p>\n<p id=\"summary\">" << r.devices.size() << " devices, " << r.drifting
      << " with settings that differ from their approved baseline, " << r.failed << " failed.</p>\n";
    s << "<table id=\"devices\"><thead><tr><th>gateway</th><th>device</th><th>tag</th><th>status</th></tr></thead><tbody>\n";
    for (const DeviceReport& d : r.devices)
        s << "<tr class=\"" << status_class(d) << "\"><td>" << esc(d.device.gateway) << "</td><td><a href=\"#d-"
          << esc(d.device.identity.unique_id) << "\">" << esc(d.device.identity.unique_id) << "</a></td><td>"
          << esc(d.device.identity.tag) << "</td><td>" << esc(d.status) << "</td></tr>\n";
    s << "</tbody></table>\n";
    for (const DeviceReport& d : r.devices) {
        const std::string& id = d.device.identity.unique_id;
        s << "<section class=\"device " << status_class(d) << "\" id=\"d-" << esc(id) << "\" data-unique-id=\"" << esc(id)
          << "\"><div><h2>" << esc(d.device.identity.tag.empty() ? id : d.device.identity.tag) << "</h2><p>" << esc(id)
          << " behind " << esc(d.device.gateway) << ", last seen " << esc(d.device.last_seen) << "</p><p class=\"state\">"
          << esc(d.status) << "</p>";
        if (d.latest) {
            // snprintf truncates at 160 characters rather than overrun the buffer.
            char fig[160];
            std::snprintf(fig, sizeof fig, "%zu transactions, %zu bytes, %.1f s on a 1200 bit/s loop",
                          d.latest->figures.transactions, d.latest->figures.bytes, d.latest->figures.wire_seconds);
            s << "<p>Latest upload " << esc(d.latest->taken_at) << ": " << fig << ".</p>";
        }
        if (d.drift && !d.drift->differences.empty()) {
            s << "<table class=\"drift\"><caption>Settings not as approved</caption><thead><tr><th>setting</th>"
                 "<th>approved</th><th>now</th></tr></thead><tbody>";
            for (const ops::Difference& x : d.drift->differences)
                s << "<tr><td>" << esc(x.name) << "</td><td>" << esc(x.first.shown) << "</td><td>" << esc(x.second.shown) << "</td></tr>";
            s << "</tbody></table>";
        }
        // The elements table needs available elements. The drawing is shown whenever the tank is
        // available, even with no elements.
        if (d.tank.available && !d.tank.elements.empty()) {
            s << "<table class=\"elements\"><thead><tr><th>#</th><th>position</th><th>temperature</th></tr></thead><tbody>";
            for (const TankElement& e : d.tank.elements)
                s << "<tr><td>" << e.number << "</td><td>" << esc(e.position) << "</td><td>" << esc(e.temperature) << "</td></tr>";
            s << "</tbody></table>";
        }
        s << "</div>";
        if (d.tank.available) s << "<div>" << tank_svg(d.tank, id) << "</div>";
        s << "</section>\n";
    }
    s << "</body></html>\n";
    return s.str();
}

}  // namespace ddc::fleet
