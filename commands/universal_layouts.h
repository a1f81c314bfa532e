// Request and reply layouts of the 14 universal commands, in wire order.
#pragma once

#include "commands/command_model.h"

namespace ddc::commands::universal {

// Commands 0 and 11 reply with the same identity block; hardware_revision and
// physical_signaling_code share one byte.
inline constexpr DataItemRow kIdentityReply[] = {
    var("response_code"),
    var("device_status"),
    constant(254),
    var("manufacturer_id"),
    var("device_type"),
    var("request_preambles"),
    var("universal_revision"),
    var("transmitter_revision"),
    var("software_revision"),
    var("hardware_revision", 0xF8),
    var("physical_signaling_code", 0x07),
    var("device_flags"),
    var("device_id"),
};

// Both values are members of element 1 of dynamic_variables and are looked up when the command is
// built; each univ5 position becomes the prefix of the item's two diagnostics.
inline constexpr DataItemRow kPvReply[] = {
    var("response_code"),
    var("device_status"),
    dynamic_member(1, "DIGITAL_UNITS", univ5(668, 94)),
    dynamic_member(1, "DIGITAL_VALUE", univ5(668, 132)),
};

// The same element 1 supplies the analog value and percent of range. The last static_assert pins
// the formatted not_variable text of the final item.
inline constexpr DataItemRow kPvCurrentReply[] = {
    var("response_code"),
    var("device_status"),
    dynamic_member(1, "ANALOG_VALUE", univ5(694, 94)),
    dynamic_member(1, "PERCENT_RANGE", univ5(694, 131)),
};

// Element 1 alone contributes ANALOG_VALUE ahead of its units and value, while elements 2 to 4
// give only units and value, for 11 items in total.
inline constexpr DataItemRow kDynamicVariablesReply[] = {
    var("response_code"),
    var("device_status"),
    dynamic_member(1, "ANALOG_VALUE", univ5(721, 64)),
    dynamic_member(1, "DIGITAL_UNITS", univ5(722, 64)),
    dynamic_member(1, "DIGITAL_VALUE", univ5(722, 102)),
    dynamic_member(2, "DIGITAL_UNITS", univ5(723, 64)),
    dynamic_member(2, "DIGITAL_VALUE", univ5(723, 102)),
    dynamic_member(3, "DIGITAL_UNITS", univ5(724, 64)),
    dynamic_member(3, "DIGITAL_VALUE", univ5(724, 102)),
    dynamic_member(4, "DIGITAL_UNITS", univ5(725, 65)),
    dynamic_member(4, "DIGITAL_VALUE", univ5(725, 104)),
};

// The address is sent in the request and echoed in the reply into the same variable.
inline constexpr DataItemRow kPollingAddressRequest[] = {var("polling_address")};
// The reply ends with the polling address echoed into the same variable.
inline constexpr DataItemRow kPollingAddressReply[] = {var("response_code"), var("device_status"), var("polling_address")};

// Command 11 sends only the tag and receives the same identity block as command 0.
inline constexpr DataItemRow kTagRequest[] = {var("tag")};

// The request carries the message alone.
inline constexpr DataItemRow kMessageRequest[] = {var("message")};
// One reply layout serves both read (12) and write (17), so a change here changes both.
inline constexpr DataItemRow kMessageReply[] = {var("response_code"), var("device_status"), var("message")};

// The write request of command 18; its reply below is shared with read command 13.
inline constexpr DataItemRow kTagDescriptorDateRequest[] = {var("tag"), var("descriptor"), var("date")};
inline constexpr DataItemRow kTagDescriptorDateReply[] = {var("response_code"), var("device_status"), var("tag"),
                                                   var("descriptor"), var("date")};

// Every sensor field is a member of element 1, and each one is looked up and can be reported on
// its own.
inline constexpr DataItemRow kSensorInfoReply[] = {
    var("response_code"),
    var("device_status"),
    dynamic_member(1, "SENSOR_SERIAL_NUMBER", univ5(928, 64)),
    dynamic_member(1, "SENSOR_UNITS", univ5(928, 109)),
    dynamic_member(1, "UPPER_SENSOR_LIMIT", univ5(929, 64)),
    dynamic_member(1, "LOWER_SENSOR_LIMIT", univ5(929, 107)),
    dynamic_member(1, "MINIMUM_SPAN", univ5(930, 64)),
};

// Six looked-up members are followed by two plain variables that need no kernel look-up.
inline constexpr DataItemRow kOutputInfoReply[] = {
    var("response_code"),
    var("device_status"),
    dynamic_member(1, "ALARM_CODE", univ5(997, 64)),
    dynamic_member(1, "TRANSFER_FUNCTION", univ5(997, 99)),
    dynamic_member(1, "RANGE_UNITS", univ5(998, 64)),
    dynamic_member(1, "UPPER_RANGE_VALUE", univ5(998, 100)),
    dynamic_member(1, "LOWER_RANGE_VALUE", univ5(998, 142)),
    dynamic_member(1, "DAMPING_VALUE", univ5(999, 64)),
    var("write_protect"),
    var("private_label_distributor"),
};

// Shared by write command 19; the reply is shared by read 16 and write 19.
inline constexpr DataItemRow kFinalAssemblyRequest[] = {var("final_assembly_number")};
inline constexpr DataItemRow kFinalAssemblyReply[] = {var("response_code"), var("device_status"),
                                               var("final_assembly_number")};

// A request without data.
constexpr std::span<const DataItemRow> none() { return {}; }

// One transaction, number 0, per universal command.
inline constexpr TransactionRow kReadUniqueIdentifier[] = {{.number = 0, .request = none(), .reply = kIdentityReply}};
// Each universal command has exactly one transaction, number 0, which satisfies the catalogue's
// ascending check trivially.
inline constexpr TransactionRow kReadPv[] = {{.number = 0, .request = none(), .reply = kPvReply}};
inline constexpr TransactionRow kReadPvCurrent[] = {{.number = 0, .request = none(), .reply = kPvCurrentReply}};
inline constexpr TransactionRow kReadDynamicVariables[] = {
    {.number = 0, .request = none(), .reply = kDynamicVariablesReply}};
inline constexpr TransactionRow kWritePollingAddress[] = {
    {.number = 0, .request = kPollingAddressRequest, .reply = kPollingAddressReply}};
inline constexpr TransactionRow kReadUniqueIdentifierWithTag[] = {
    {.number = 0, .request = kTagRequest, .reply = kIdentityReply}};
inline constexpr TransactionRow kReadMessage[] = {{.number = 0, .request = none(), .reply = kMessageReply}};
inline constexpr TransactionRow kReadTagDescriptorDate[] = {
    {.number = 0, .request = none(), .reply = kTagDescriptorDateReply}};
inline constexpr TransactionRow kReadSensorInfo[] = {{.number = 0, .request = none(), .reply = kSensorInfoReply}};
inline constexpr TransactionRow kReadOutputInfo[] = {{.number = 0, .request = none(), .reply = kOutputInfoReply}};
inline constexpr TransactionRow kReadFinalAssembly[] = {
    {.number = 0, .request = none(), .reply = kFinalAssemblyReply}};
inline constexpr TransactionRow kWriteMessage[] = {
    {.number = 0, .request = kMessageRequest, .reply = kMessageReply}};
inline constexpr TransactionRow kWriteTagDescriptorDate[] = {
    {.number = 0, .request = kTagDescriptorDateRequest, .reply = kTagDescriptorDateReply}};
inline constexpr TransactionRow kWriteFinalAssembly[] = {
    {.number = 0, .request = kFinalAssemblyRequest, .reply = kFinalAssemblyReply}};

// These sizes pin the layouts. Adding or removing an identity or dynamic-variables item must be
// matched here.
static_assert(std::size(kIdentityReply) == 13 && std::size(kDynamicVariablesReply) == 11);
// Column 94 is padded to " 94" because diagnostic() writes columns with width 3.
static_assert(kPvReply[2].nothing.view() == R"(00\\02\\0501\\UNIV5: 668, 94: reference evaluates to Nothing)");
static_assert(kPvCurrentReply[3].not_variable.view() ==
              R"(00\\02\\0501\\UNIV5: 694,131: reference must evaluate to variable)");

}  // namespace ddc::commands::universal
