// Framing, addressing and the universal commands of the simulated probe.
#include "simulator/probe_simulator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ddc::sim {

using hart::Reader;
using hart::Writer;

namespace {
// Character counts of the text fields and the bytes they take in HART packed ASCII at six bits per
// character: 8 characters in 6 bytes, 16 in 12, 32 in 24.
constexpr std::size_t kTagChars = 8, kDescriptorChars = 16, kMessageChars = 32;
constexpr std::size_t kTagBytes = 6, kDescriptorBytes = 12, kMessageBytes = 24;
constexpr uint8_t kPrivateLabelDistributor = kManufacturerId;
constexpr uint8_t kAlarmHigh = 0, kTransferLinear = 0;
// In degrees Celsius; command 14 converts it as a temperature difference, not as a temperature.
constexpr double kMinimumSpanC = 10.0;
// The probe's modem synchronises on two preambles; masters send at least five.
constexpr hart::DecodeLimits kAcceptedPreambles{.min_preambles = 2, .max_preambles = 20};
}  // namespace

std::optional<std::vector<uint8_t>> ProbeSimulator::handle(std::span<const uint8_t> bytes) {
    // Like the instrument, stay silent on anything that is not a sound request for us.
    const auto decoded = hart::decode(bytes, kAcceptedPreambles);
    // Anything decode rejects under these preamble limits, and any frame that is not a request,
    // gets no reply.
    if (!decoded.ok() || decoded.frame.type != hart::FrameType::Request) return std::nullopt;
    const auto& req = decoded.frame;
    const auto& a = req.address;
    // A long address must match the masked manufacturer id, the device type and the device id, or
    // be the broadcast address with command 11. A short address matches on the polling address
    // alone.
    const bool for_us = a.is_long ? (a.manufacturer_id == (kManufacturerId & hart::kManufacturerMask) &&
                                     a.device_type == kDeviceType && a.device_id == settings_.device_id) ||
                                        (a.is_broadcast() && req.command == 11)
                                  : a.poll_address == polling_address_;
    if (!for_us) return std::nullopt;

    // Each request addressed here advances the simulated tank, even one that ends silent.
    tank_.advance(settings_.seconds_per_transaction);
    // A practised response code replaces the answer once: a warning still carries
    // out the command, any other code means it was not carried out.
    const auto forced = std::exchange(faults_.next_response, std::nullopt);
    std::optional<Response> response;
    // With a warning code the command runs and keeps its payload. With any other code dispatch is
    // skipped and the payload is empty. Example: response:0 is not a warning, so it yields success
    // with no data. A warning-forced command that dispatch left silent still gets an empty reply.
    if (!forced || is_warning_response(*forced)) response = dispatch(req.command, req.data);
    if (forced) {
        if (!response || !is_warning_response(*forced)) response = Response{};
        response->code = *forced;
    }
    if (!response) return std::nullopt;

    hart::Address reply_address = a;
    // The reply reuses the request's address with the burst flag cleared.
    reply_address.burst = false;
    // The one-shot status bits are added to the live status and cleared in the same step.
    const uint8_t status = device_status() | std::exchange(faults_.next_status, 0);
    auto reply = hart::make_reply(reply_address, req.command, response->code, status, response->payload);
    reply.preambles = settings_.reply_preambles;
    // The cold-start bit stays set until the first reply is built.
    cold_start_ = false;
    return hart::encode(reply);
}

hart::Address ProbeSimulator::address() const {
    return hart::Address::long_form(kManufacturerId, kDeviceType, settings_.device_id);
}

uint8_t ProbeSimulator::device_status() const {
    uint8_t s = 0;
    if (actual_error_ != 0) s |= kStatusMalfunction;
    if (config_changed_) s |= kStatusConfigChanged;
    if (cold_start_) s |= kStatusColdStart;
    if (stored_[code::kFixedCurrentRaw] != 0) s |= kStatusCurrentFixed;
    const double v = pv();
    if (v < stored_[code::kLowerSensorLimit] || v > stored_[code::kUpperSensorLimit]) s |= kStatusPvOutOfLimits;
    return s;
}

// nullopt means no reply at all; unlisted commands are answered with not-implemented.
std::optional<ProbeSimulator::Response> ProbeSimulator::dispatch(uint8_t command, std::span<const uint8_t> data) {
    switch (command) {
        case 0: return Response{rc::kSuccess, identity()};
        case 1: case 2: case 3: return read_dynamic(command);
        case 11: {
            // Command 11 needs six tag bytes and answers only when they match this probe's packed
            // tag; otherwise it stays silent.
            if (data.size() < kTagBytes) return Response{rc::kTooFewBytes, {}};
            const auto ours = hart::pack_ascii(tag_, kTagChars);
            if (!std::equal(ours.begin(), ours.end(), data.begin())) return std::nullopt;
            return Response{rc::kSuccess, identity()};
        }
        case 12: return Response{rc::kSuccess, Writer().packed(message_, kMessageChars).take()};
        case 13:
            return Response{rc::kSuccess,
                            Writer().packed(tag_, kTagChars).packed(descriptor_, kDescriptorChars).date(date_).take()};
        case 14: return sensor_info();
        case 15: return output_info();
        case 16: return Response{rc::kSuccess, Writer().uint(final_assembly_, 3).take()};
        case 6: case 17: case 18: case 19: return write_universal(command, data);
        case 144: return read_parameter(data);
        case 145: return write_parameter(data);
        default: return Response{rc::kNotImplemented, {}};
    }
}

std::vector<uint8_t> ProbeSimulator::identity() const {
    // The masks 0xF8 and 0x07 put the hardware revision in the top five bits and the physical
    // signaling in the low three. The preamble byte reports request_preambles.
    const uint8_t revisions = hart::insert_field(hart::insert_field(0, 0xF8, settings_.hardware_revision), 0x07,
                                                 settings_.physical_signaling);
    return Writer()
        .u8(254)
        .u8(kManufacturerId)
        .u8(kDeviceType)
        .u8(static_cast<uint8_t>(stored_[code::kRequestPreambles]))
        .u8(kUniversalRevision)
        .u8(kDeviceRevision)
        .u8(settings_.software_revision)
        .u8(revisions)
        .u8(settings_.flags)
        .uint(settings_.device_id, 3)
        .take();
}

// Command 1 sends unit and pv. Command 2 sends loop current and percent of range, with no units.
// Command 3 sends loop current, then unit-value pairs for the liquid and gas averages, the level
// and the water level, all converted from SI into the selected units.
ProbeSimulator::Response ProbeSimulator::read_dynamic(uint8_t command) const {
    // An active alarm still delivers values but flags them as not updated.
    const uint8_t code = actual_error_ != 0 ? rc::kUpdateFailure : rc::kSuccess;
    const auto t_unit = static_cast<uint8_t>(stored_[code::kTemperatureUnit]);
    const auto d_unit = static_cast<uint8_t>(stored_[code::kDistanceUnit]);
    const auto temp = [this](double c) { return static_cast<float>(to_wire(Quantity::Temperature, c)); };
    const auto dist = [this](double m) { return static_cast<float>(to_wire(Quantity::Length, m)); };
    Writer w;
    if (command == 1) {
        w.u8(t_unit).f32(temp(pv()));
    } else if (command == 2) {
        w.f32(static_cast<float>(loop_current_ma())).f32(static_cast<float>(percent_of_range()));
    } else {
        w.f32(static_cast<float>(loop_current_ma()));
        w.u8(t_unit).f32(temp(liquid_average_c()));
        w.u8(t_unit).f32(temp(gas_average_c()));
        w.u8(d_unit).f32(dist(tank_.level_m()));
        w.u8(d_unit).f32(dist(*read_si(code::kWaterLevel)));
    }
    return Response{code, w.take()};
}

ProbeSimulator::Response ProbeSimulator::sensor_info() const {
    const auto temp = [this](double c) { return static_cast<float>(to_wire(Quantity::Temperature, c)); };
    return Response{rc::kSuccess, Writer()
                                      .uint(static_cast<uint32_t>(stored_[code::kSerialNumber]), 3)
                                      .u8(static_cast<uint8_t>(stored_[code::kTemperatureUnit]))
                                      .f32(temp(stored_[code::kUpperSensorLimit]))
                                      .f32(temp(stored_[code::kLowerSensorLimit]))
                                      .f32(static_cast<float>(to_wire(Quantity::TemperatureDelta, kMinimumSpanC)))
                                      .take()};
}

ProbeSimulator::Response ProbeSimulator::output_info() const {
    const auto temp = [this](double c) { return static_cast<float>(to_wire(Quantity::Temperature, c)); };
    return Response{rc::kSuccess, Writer()
                                      .u8(kAlarmHigh)
                                      .u8(kTransferLinear)
                                      .u8(static_cast<uint8_t>(stored_[code::kTemperatureUnit]))
                                      .f32(temp(stored_[code::kUpperSensorLimit]))
                                      .f32(temp(stored_[code::kLowerSensorLimit]))
                                      .f32(0.0f)  // no damping
                                      .u8(write_protect_ ? 1 : 0)
                                      .u8(kPrivateLabelDistributor)
                                      .take()};
}

// Write protection is checked before custody, so with both set the reply is write-protected. Only
// configuration writes also need the unlock.
std::optional<uint8_t> ProbeSimulator::universal_write_refusal(bool needs_unlock) const {
    if (write_protect_) return rc::kWriteProtected;
    if (custody_) return rc::kAccessRestricted;
    if (needs_unlock && !unlocked()) return rc::kWriteProtected;
    return std::nullopt;
}

ProbeSimulator::Response ProbeSimulator::write_universal(uint8_t command, std::span<const uint8_t> data) {
    // Minimum data: 1 byte for the polling address, 24 for the message, 6 + 12 + 3 for tag,
    // descriptor and date, and 3 for the final assembly number (command 19). A short request is
    // refused before any protection check.
    const std::size_t needed = command == 6    ? 1
                               : command == 17 ? kMessageBytes
                               : command == 18 ? kTagBytes + kDescriptorBytes + 3
                                               : 3;
    if (data.size() < needed) return Response{rc::kTooFewBytes, {}};
    // The polling address belongs to the installation, not to the configuration.
    if (auto refused = universal_write_refusal(command != 6)) return Response{*refused, {}};
    Reader r(data);
    Writer echo;
    switch (command) {
        case 6: {
            const uint8_t address = r.u8();
            // Addresses above hart::kPollMask are an invalid selection and change nothing.
            if (address > hart::kPollMask) return Response{rc::kInvalidSelection, {}};
            polling_address_ = address;
            echo.u8(address);
            break;
        }
        case 17:
            // The stored text is trimmed on the right, and the echo is the stored text packed
            // again.
            message_ = hart::trim_right(r.packed(kMessageChars));
            echo.packed(message_, kMessageChars);
            break;
        case 18:
            tag_ = hart::trim_right(r.packed(kTagChars));
            descriptor_ = hart::trim_right(r.packed(kDescriptorChars));
            date_ = r.date();
            echo.packed(tag_, kTagChars).packed(descriptor_, kDescriptorChars).date(date_);
            break;
        default:
            final_assembly_ = r.uint(3);
            echo.uint(final_assembly_, 3);
            break;
    }
    // Every successful universal write, including a new polling address, is counted and sets the
    // config-changed status.
    ++writes_;
    config_changed_ = true;
    return Response{rc::kSuccess, echo.take()};
}

// The present error becomes the previous error only when nonzero, so raising after a clear keeps
// the older previous error. Raising the same code twice makes it its own previous error.
void ProbeSimulator::raise_error(uint8_t error) {
    if (actual_error_ != 0) last_error_ = actual_error_;
    actual_error_ = error;
}

}  // namespace ddc::sim
