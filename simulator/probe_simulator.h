// A simulated multi-spot tank temperature probe that answers HART requests the
// way the instrument does: the universal commands 0, 1, 2, 3, 6 and 11-19 and
// the parameter commands 144 (read) and 145 (write) over its parameter codes.
//
//   ddc::sim::ProbeSimulator probe({.seed = 7});
//   ddc::hart::InMemoryLink link(probe);
//   auto req = ddc::hart::make_request(probe.address(), 0);
//   auto res = link.exchange(ddc::hart::encode(req));
//
// Refusals of a write (response code):
//   5  fewer data bytes than the command or the parameter needs
//   2  command 145: unknown parameter code, a read-only parameter, a marker byte
//      other than 251, or element positions while the elements are evenly spaced;
//      command 6: polling address above 15
//   7  write-protect switch set; the protect code does not unlock the device;
//      command 145 also in custody mode (it declares no code 16)
//   16 custody mode, universal write commands 6, 17, 18, 19
//   6  command 145: a value outside an enumeration, or not a number
//   3/4 command 145: a value above / below the parameter's limits
// Element selectors (codes 53 and 70) are accepted in every mode: they choose
// what is shown and change no configuration. The protect code itself can be
// written while locked (that is how the device unlocks) but not in custody mode.
//
// Practice faults (set_fault, see probe_faults.h) show through the error memory
// (codes 80 present and 91 previous error), the malfunction status bit, response
// code 8 on the dynamic-variable commands and the affected readings.
// The whole state can be taken and put back (snapshot/restore); probe_state.h
// writes it as a file and probe_state_file.h keeps one probe in a file between
// sessions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/transport.h"
#include "simulator/parameters.h"
#include "simulator/probe_faults.h"
#include "simulator/probe_snapshot.h"
#include "simulator/tank_model.h"

namespace ddc::sim {

// Device status bits (second byte of every reply).
inline constexpr uint8_t kStatusMalfunction = 0x80;
inline constexpr uint8_t kStatusConfigChanged = 0x40;
inline constexpr uint8_t kStatusColdStart = 0x20;
inline constexpr uint8_t kStatusCurrentFixed = 0x08;
inline constexpr uint8_t kStatusPvOutOfLimits = 0x01;

// Response codes the probe uses.
namespace rc {
inline constexpr uint8_t kSuccess = 0, kInvalidSelection = 2, kTooHigh = 3, kTooLow = 4, kTooFewBytes = 5;
inline constexpr uint8_t kInvalidValue = 6, kWriteProtected = 7, kUpdateFailure = 8, kAccessRestricted = 16;
inline constexpr uint8_t kNotImplemented = 64;
}  // namespace rc

inline constexpr uint8_t kManufacturerId = 0x11;
inline constexpr uint8_t kDeviceType = 0xB8;
inline constexpr uint8_t kUniversalRevision = 5;
inline constexpr uint8_t kDeviceRevision = 5;
inline constexpr uint8_t kWriteMarker = 251;  // second request byte of command 145

struct ProbeSettings {
    uint64_t seed = 1;
    uint32_t device_id = 0x05A3C1;
    uint16_t unlock_code = 862;          // writing this protect code unlocks configuration
    uint16_t initial_protect_code = 0;   // locked
    uint8_t polling_address = 0;
    uint8_t reply_preambles = 5;
    uint8_t software_revision = 15;
    uint8_t hardware_revision = 2;       // five bits on the wire
    uint8_t physical_signaling = 0;      // three bits: Bell 202 current loop
    uint8_t flags = 0;
    double seconds_per_transaction = 0.0;  // simulated time each request takes
};

class ProbeSimulator final : public hart::Slave {
public:
    explicit ProbeSimulator(ProbeSettings settings = {});

    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override;

    // The unique address a master uses after reading command 0.
    hart::Address address() const;

    // Simulated time.
    void advance(double seconds) { tank_.advance(seconds); }
    double time() const { return tank_.time(); }

    // Test access, bypassing every protection. Values are in the units the wire
    // carries now; false/nullopt for an unknown code or one the device computes.
    bool set_parameter(uint8_t code, double value);
    std::optional<double> parameter(uint8_t code) const;

    void set_write_protect(bool on) { write_protect_ = on; }
    void set_custody(bool on) { custody_ = on; }
    bool unlocked() const { return protect_code_ == settings_.unlock_code; }
    // Raises an alarm as the firmware does: the previous alarm becomes the last error.
    void raise_error(uint8_t error);
    void clear_configuration_changed() { config_changed_ = false; }
    uint8_t device_status() const;
    std::size_t write_count() const { return writes_; }

    std::string tag() const { return tag_; }
    std::string message() const { return message_; }

    // The whole state, for saving; restore() puts a probe into a saved state
    // (identity included) as if it had never been switched off. restore() trusts
    // its input: outside input goes through read_probe_state, which checks it.
    ProbeSnapshot snapshot() const;
    void restore(const ProbeSnapshot& state);

    // Practice faults (fault texts in probe_faults.h). Throws std::invalid_argument
    // on a bad fault list, before anything is applied.
    void set_fault(std::string_view fault_list);
    void apply_fault(const FaultRequest& request);
    const ProbeFaults& faults() const { return faults_; }
    // What is set, as fault texts a person can read back ("custody" included).
    std::vector<std::string> active_faults() const;
    bool custody() const { return custody_; }

private:
    struct Response {
        uint8_t code = rc::kSuccess;
        std::vector<uint8_t> payload;
    };

    std::optional<Response> dispatch(uint8_t command, std::span<const uint8_t> data);
    std::vector<uint8_t> identity() const;
    Response read_dynamic(uint8_t command) const;
    Response sensor_info() const;
    Response output_info() const;
    std::optional<uint8_t> universal_write_refusal(bool needs_unlock) const;
    Response write_universal(uint8_t command, std::span<const uint8_t> data);

    Response read_parameter(std::span<const uint8_t> data) const;
    Response write_parameter(std::span<const uint8_t> data);
    std::optional<uint8_t> refusal(const ParamDef& def, double si) const;
    void apply(const ParamDef& def, double si);
    std::optional<double> read_si(uint8_t code) const;
    std::vector<uint8_t> encode_value(const ParamDef& def) const;

    double to_wire(Quantity q, double si) const;
    double from_wire(Quantity q, double value) const;
    int calibration_element() const;  // 0..15, 16 = reference
    int volume_element() const;       // 0..15
    double position_m(int element) const;
    double raw_temperature_c(int element) const;  // without zero adjustment
    WireFault element_fault(int element) const;
    double temperature_c(int element) const;
    double resistance_ohm(int element) const;
    double liquid_average_c() const;
    double gas_average_c() const;
    double pv() const;
    double percent_of_range() const;
    double loop_current_ma() const;

    ProbeSettings settings_;
    TankModel tank_;
    std::array<double, 100> stored_{};  // SI values of the plain parameters, by code
    std::array<double, 17> zero_adjust_{};
    std::array<double, 17> resistance_adjust_{};
    std::array<double, 17> trim_{};
    std::array<double, 16> volume_{};
    std::array<double, 16> free_position_{};
    double reference_position_ = 0.0;
    uint16_t protect_code_ = 0;
    uint8_t polling_address_ = 0;
    uint8_t actual_error_ = 0;
    uint8_t last_error_ = 0;
    bool write_protect_ = false;
    bool custody_ = false;
    bool config_changed_ = false;
    bool cold_start_ = true;
    std::size_t writes_ = 0;
    ProbeFaults faults_;

    std::string tag_ = "TT640";
    std::string descriptor_ = "TANK 1 TEMP";
    std::string message_ = "MULTI-SPOT TANK PROBE";
    hart::Date date_{1, 6, 2020};
    uint32_t final_assembly_ = 640002;
};

}  // namespace ddc::sim
