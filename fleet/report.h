// The site report's content: every device with its status in words, its tank as its latest
// upload shows it, its plan figures and its drift from the approved baseline; as one
// self-contained HTML page (no script, no request to anywhere) or as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fleet/fleet.h"

namespace ddc::fleet {

struct TankElement {
    int number = 0;
    double at = 0;                      // position, in the distance unit
    std::string position, temperature;  // shown with their units
    std::optional<double> degrees;      // the temperature as a number, when the upload holds it
};

struct TankPicture {
    bool available = false;  // the latest upload holds the probe's length and level
    double probe_length = 0, level = 0, water = 0;
    std::string level_shown, water_shown, distance_unit, temperature_unit;
    std::string liquid_average, gas_average;
    std::vector<TankElement> elements;
};

struct DeviceReport {
    store::DeviceRecord device;
    std::optional<store::UploadRecord> latest;  // without its data set text
    std::string status;                          // in words
    TankPicture tank;
    std::optional<Fleet::Drift> drift;
};

struct SiteReport {
    std::string site, store, generated_at;
    std::vector<DeviceReport> devices;
    std::size_t drifting = 0, failed = 0;
};

// The tank as the data set holds it (values and the texts they were shown with).
TankPicture tank_of(const runtime::DataSet& data);

SiteReport build_report(Fleet& fleet);
std::string report_html(const SiteReport& report);
nlohmann::ordered_json report_json(const SiteReport& report);

}  // namespace ddc::fleet
