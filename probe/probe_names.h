// The names of this probe's variables the front ends need beyond its descriptions: the code that
// opens configuration, the element selection, the element families, and what the status page and
// the tank picture show. The one place they are spelled outside the catalogues.
#pragma once

#include <string>

namespace ddc::probe {

// The protect code the user types (an access code: masked everywhere).
inline constexpr const char* kProtectCode = "parProtectCode";
// The element the calibration values belong to (element n is code n - 1).
inline constexpr const char* kCalibrationSelect = "parCalibrationSelect";

// The temperature elements: 1..kElements, and how many the probe has.
inline constexpr int kElements = 16;
inline constexpr const char* kElementNumber = "parElementNumber";
inline std::string position_of(int element) { return "parPosition" + std::to_string(element); }
inline std::string temperature_of(int element) { return "parTemperature" + std::to_string(element); }
// The variable family whose names start with this: the element positions.
inline constexpr const char* kPositionFamily = "parPosition";

// Levels and units of the tank.
inline constexpr const char* kMeasuredDistance = "parMeasuredDistance";
inline constexpr const char* kWaterLevel = "WaterLevel";
inline constexpr const char* kProbeLength = "parProbeLength";
inline constexpr const char* kTemperatureUnit = "parTemperatureUnit";
inline constexpr const char* kDistanceUnit = "parDistanceUnit";

// The device's errors as numbers (now and the one before).
inline constexpr const char* kErrors[] = {"parActualError", "parLastError"};

// The status page's summary lines, in the order they are shown.
inline constexpr const char* kStatusSummary[] = {"tag",
                                                 "device_id",
                                                 "device_status",
                                                 "parActualError",
                                                 "parLastError",
                                                 "parLiquidAverageTemperature",
                                                 "parGasAverageTemperature",
                                                 kMeasuredDistance,
                                                 kWaterLevel};

// The identity page and the status bits shown in words.
inline constexpr const char* kIdentity[] = {"tag",          "descriptor",        "message",          "date",
                                            "manufacturer_id", "device_type",    "device_id",        "universal_revision",
                                            "transmitter_revision", "software_revision", "hardware_revision",
                                            "final_assembly_number", "write_protect", "private_label_distributor",
                                            "device_flags"};
inline constexpr const char* kStatusBits[] = {"device_status", "comm_status"};

// What the tank picture shows besides the elements.
inline constexpr const char* kTankScalars[] = {kElementNumber,   kDistanceUnit,    kTemperatureUnit,
                                               kProbeLength,     "parBottomPoint", kMeasuredDistance,
                                               kWaterLevel,      "parGasAverageTemperature",
                                               "parLiquidAverageTemperature", "parKindOfInterval"};

// The values a technician looks at first after an upload.
inline constexpr const char* kPrimaryValues[] = {"parLiquidAverageTemperature", "parGasAverageTemperature",
                                                 kMeasuredDistance};

// Read-only views of a value that another variable writes (the device shows the polling address in
// its own parameter; command 6 writes it): a refusal names the one to write instead.
struct WrittenAs {
    const char* shown;
    const char* written;
};
inline constexpr WrittenAs kWrittenAs[] = {{"parPollingAddress", "polling_address"}};

// Variables that show which access level is open: what the first code opens, and what only the
// second opens.
inline constexpr const char* kFirstLevelProbe = "parHystereseWidth";
inline constexpr const char* kSecondLevelProbe = "parPosition1";

}  // namespace ddc::probe
