// Faults a person can put on the simulated probe to practise diagnosis. They
// show the way the instrument reports them: an element or water-sensor fault
// becomes the present error (the error before it moves to the previous error),
// sets the malfunction status bit and spoils the affected readings; custody
// locks configuration; a one-shot response code or status bit marks the next
// reply only.
//
// Fault lists (parse_probe_fault), several joined by commas:
//   open:K           element K (1..16) open circuit      -> error 3, 5, ... (see element_error)
//   short:K          element K short circuit
//   water-sensor     water-bottom sensor line open       -> error 43
//   water-sensor:short  water-bottom sensor line short   -> error 44
//   custody          custody lock on (parameters refused with 7, universal writes with 16)
//   response:N       the next reply carries response code N (0..255)
//   status:0xNN      the next reply carries these device status bits as well
//   clear            every fault off, custody off; an active error becomes the previous error
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::sim {

enum class WireFault : uint8_t { None, Open, Short };

// Error-memory code of an element fault, as the firmware's error list numbers them.
uint8_t element_error(int element, WireFault fault);  // element 1..16
inline constexpr uint8_t kWaterLineOpenError = 43, kWaterLineShortError = 44;

struct ProbeFaults {
    std::array<WireFault, 16> element{};  // by element index 0..15
    WireFault water_sensor = WireFault::None;
    std::optional<uint8_t> next_response;  // one shot
    uint8_t next_status = 0;               // one shot

    // Canonical fault texts of what is set (custody is the probe's own mode, not listed here).
    std::vector<std::string> describe() const;
    friend bool operator==(const ProbeFaults&, const ProbeFaults&) = default;
};

// One parsed fault item.
struct FaultRequest {
    enum class Kind : uint8_t { Element, WaterSensor, Custody, Response, Status, Clear } kind = Kind::Clear;
    int element = 0;  // 1..16 for Kind::Element
    WireFault wire = WireFault::None;
    uint8_t value = 0;  // response code or status bits
};

// Parses a comma-separated fault list; throws std::invalid_argument naming the bad item
// and listing what is accepted.
std::vector<FaultRequest> parse_probe_fault(std::string_view fault_list);

// Response codes that the probe treats as warnings: the command runs and its data
// is returned with this code. Any other code means the command was not carried out.
bool is_warning_response(uint8_t code);

}  // namespace ddc::sim
