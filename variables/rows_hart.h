// Catalogue rows of the HART common-table variables and of the HART universal variables, in
// catalogue order.
#pragma once

#include "generated/hart_common_tables.h"
#include "variables/variable_row.h"

// Rows name only the members they have; the others keep their defaults on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ddc::variables {

constexpr VariableRow common_table_row(std::string_view name, std::span<const EnumEntry> entries) {
    return {.name = name, .order = Order::TypeFirst, .classes = LOCAL, .kind = Kind::Enumerated, .size = 1,
            .entries = entries};
}

// Sixteen rows, one per generated table, each named after its table in snake case. Four of these
// names reappear as copy_texts_from targets in kUniversalRows: physical_signaling_codes,
// flag_assignment, write_protect_code and company_identification_code. Renaming one of those four
// rows here means changing the matching universal row too.
inline constexpr VariableRow kCommonTableRows[] = {
    common_table_row("unique_device_type_code", kUniqueDeviceTypeCode),
    common_table_row("rosemount_model_code", kRosemountModelCode),
    common_table_row("rosemount_analytical_model_code", kRosemountAnalyticalModelCode),
    common_table_row("kayray_model_code", kKayrayModelCode),
    common_table_row("micro_motion_model_code", kMicroMotionModelCode),
    common_table_row("units_code", kUnitsCode),
    common_table_row("transfer_function_code", kTransferFunctionCode),
    common_table_row("material_code", kMaterialCode),
    common_table_row("alarm_selection_code", kAlarmSelectionCode),
    common_table_row("write_protect_code", kWriteProtectCode),
    common_table_row("company_identification_code", kCompanyIdentificationCode),
    common_table_row("burst_mode_control_code", kBurstModeControlCode),
    common_table_row("physical_signaling_codes", kPhysicalSignalingCodes),
    common_table_row("flag_assignment", kFlagAssignment),
    common_table_row("operating_mode_code", kOperatingModeCode),
    common_table_row("analog_output_numbers_code", kAnalogOutputNumbersCode),
};

// ---------------------------------------------------------------- status bits

inline constexpr OutputClassRow kDynamicBad{.set = true, .kind = 0, .manual = false, .bad = true};
// The three output classes are shared by the first four device-status bits. Both analog classes
// use kind 2, while kDynamicBad uses kind 0. The two analog classes differ only in their flags: an
// out-of-range output is marked bad but not manual, and a fixed output is marked manual but not
// bad.
inline constexpr OutputClassRow kAnalogBad{.set = true, .kind = 2, .manual = false, .bad = true};
inline constexpr OutputClassRow kAnalogFixed{.set = true, .kind = 2, .manual = true, .bad = false};

// Eight entries, one per bit of the one-byte device_status, with single-bit masks in ascending
// order, so every bit of the byte has a text. All are status-class entries. The four lower bits
// carry an output class, and both process-limit bits share kDynamicBad. The four upper bits carry
// status_bits instead, and only the configuration-change bit adds IGNORE_IN_TEMPORARY_MASTER to
// MISC.
inline constexpr BitEntry kDeviceStatusBits[] = {
    {.mask = 0x01,
     .text = "Process applied to the primary variable is outside the operating limits of the field device",
     .status_class = true, .output = kDynamicBad},
    {.mask = 0x02,
     .text = "Process applied to the non-primary variable is outside the operating limits of the field device",
     .status_class = true, .output = kDynamicBad},
    {.mask = 0x04,
     .text = "Analog output 1 and its digital representation are outside the operating range limits, and not "
             "responding to input",
     .status_class = true, .output = kAnalogBad},
    {.mask = 0x08,
     .text = "Analog output 1 and its digital representation are in fixed mode, and not responsive to input "
             "changes",
     .status_class = true, .output = kAnalogFixed},
    {.mask = 0x10, .text = "Field device has more status available", .status_class = true, .status_bits = MORE},
    {.mask = 0x20,
     .text = "A reset or self test of the field device has occurred, or power has been removed and reapplied",
     .status_class = true, .status_bits = MISC},
    {.mask = 0x40, .text = "A modification has been made to the configuration of the field device",
     .status_class = true, .status_bits = MISC | IGNORE_IN_TEMPORARY_MASTER},
    {.mask = 0x80, .text = "Field device has malfunctioned due to a hardware error or failure",
     .status_class = true, .status_bits = MORE},
};

// Only five of the eight bits of comm_status have an entry: masks 0x01, 0x04 and 0x80 are absent,
// so those bits get no text from this table. Every listed bit has the same status_bits value,
// HARDWARE | CORRECTABLE, so the entries differ only in mask and text.
inline constexpr BitEntry kCommStatusBits[] = {
    {.mask = 0x02, .text = "Buffer overflow", .status_class = true, .status_bits = HARDWARE | CORRECTABLE},
    {.mask = 0x08, .text = "Longitudinal parity error", .status_class = true,
     .status_bits = HARDWARE | CORRECTABLE},
    {.mask = 0x10, .text = "Framing error", .status_class = true, .status_bits = HARDWARE | CORRECTABLE},
    {.mask = 0x20, .text = "Overrun error", .status_class = true, .status_bits = HARDWARE | CORRECTABLE},
    {.mask = 0x40, .text = "Vertical parity error", .status_class = true, .status_bits = HARDWARE | CORRECTABLE},
};

// Texts copied from flag_assignment.
inline constexpr BitEntry kDeviceFlagBits[] = {{.mask = 0x01}, {.mask = 0x02}, {.mask = 0x04}};

// ---------------------------------------------------------------- own values of copied enumerations

inline constexpr EnumEntry kPhysicalSignalingValues[] = {{0}, {1}, {2}};
// Enumerations whose texts come from a common table list only their own values here, as bare codes
// with no text. The universal row pairs each such list with a copy_texts_from naming that table.
// write_protect is limited to 0, 1 and 250 … 253, and physical_signaling_code above to 0 … 2.
inline constexpr EnumEntry kWriteProtectValues[] = {{0}, {1}, {250}, {251}, {252}, {253}};
// 1 … 74, 100, 250 … 253
inline constexpr auto kDistributorValues = [] {
    // Seventy-nine entries: 74 for 1 … 74, one for 100 and four for 250 … 253. The size must equal
    // that sum. If a range grows without the size, a[k++] indexes past the end and the constant
    // evaluation fails to compile. If a range shrinks, the trailing entries keep the
    // value-initialized default from a{}.
    std::array<EnumEntry, 79> a{};
    std::size_t k = 0;
    // Each entry is built from its code alone, like the other own-value tables. The texts are
    // named through private_label_distributor's copy_texts_from, company_identification_code.
    for (int v = 1; v <= 74; ++v) a[k++] = {v};
    a[k++] = {100};
    // Worked count: after the first loop k is 74, after 100 it is 75, and this loop leaves it at
    // 79, the array size.
    for (int v = 250; v <= 253; ++v) a[k++] = {v};
    return a;
}();

// Texts use the same bar-separated form as the labels below. The first segment is the default
// text, followed by pairs of a language tag and a text, here fr, de and kt. Success, code 0, is
// the only response code given a text.
inline constexpr EnumEntry kResponseCodeEntries[] = {{0, "Success|fr|Succès|de|Erfolg|kt|seikou"}};
// A single manufacturer code with its name. manufacturer_id is read-only (Access::R), and any
// value other than 17 read from the device has no entry in this list.
inline constexpr EnumEntry kManufacturerIdEntries[] = {{17, "Tarvex"}};
// Code 184 is also kThisDeviceType in rules.cpp, where write_granted allows
// Access::ElementTemperature writes only when device_type reads 184. The device_type row is the
// only universal row that names an action, post_read_device_type as its post_read.
inline constexpr EnumEntry kDeviceTypeEntries[] = {{184, "RKD 640"}};

// ---------------------------------------------------------------- universal variables

inline constexpr VariableRow kUniversalRows[] = {
    {.name = "response_code", .order = Order::HelpFirst,
     .help = "Response code- Code that the field device returns with every reply, telling whether the "
             "command was executed and, if it was not, why.",
     .classes = LOCAL | DIAGNOSTIC, .kind = Kind::Enumerated, .size = 1, .entries = kResponseCodeEntries},
    {.name = "comm_status", .order = Order::HelpFirst,
     .help = "Communications status- Errors the field device detected in the last message it received "
             "from the host.",
     .classes = HART | DYNAMIC | DIAGNOSTIC, .kind = Kind::BitEnumerated, .size = 1, .bits = kCommStatusBits},
    {.name = "device_status", .order = Order::HelpFirst, .label = "Device status|de|Gerätestatus",
     .help = "Field device status- Summary of the operating state of the field device, returned with every "
             "reply.",
     .classes = HART | DYNAMIC | DIAGNOSTIC, .access = Access::R, .kind = Kind::BitEnumerated, .size = 1,
     .bits = kDeviceStatusBits},
    {.name = "manufacturer_id", .order = Order::HelpFirst,
     .label = "Manufacturer" "|fr|Fabricant" "|de|Hersteller" "|kt|me-ka-",
     .help = "Manufacturer identification code- Identifies the manufacturer of the field device.",
     .classes = HART, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kManufacturerIdEntries},
    {.name = "device_type", .order = Order::HelpFirst,
     .label = "Model" "|fr|Type d'instrument" "|de|Gerätetyp" "|kt|moderu",
     .help = "Model- Code by which the manufacturer identifies the type of the field device.",
     .classes = HART, .access = Access::R, .kind = Kind::Enumerated, .size = 1, .entries = kDeviceTypeEntries,
     .actions = {.post_read = "post_read_device_type"}},
    {.name = "request_preambles", .order = Order::HelpFirst,
     .label = "Num req preams" "|fr|Nbr préamb requis" "|de|Anz.ben.Einleit." "|kt|puriannburusuu",
     .help = "Number of request preambles- Number of preambles the field device requires in front of a "
             "request from the host.",
     .classes = HART, .access = Access::R, .kind = Kind::Unsigned, .size = 1, .min = lim(2), .max = lim(20)},
    {.name = "universal_revision", .order = Order::HelpFirst,
     .label = "Universal rev" "|fr|Indice universel" "|de|Universal Rev." "|kt|yuniba-saru rebizyonn",
     .help = "Universal revision- Revision of the universal command set that the field device implements.",
     .classes = HART, .access = Access::R, .kind = Kind::Unsigned, .size = 1, .max = lim(253)},
    {.name = "transmitter_revision", .order = Order::HelpFirst,
     .label = "Fld dev rev" "|fr|Indice instrument" "|de|Feldgeräte Rev." "|kt|fwi-rudodebaisu rebizyonn",
     .help = "Field device revision- Revision of the device-specific command set that the field device "
             "implements.",
     .classes = HART, .access = Access::R, .kind = Kind::Unsigned, .size = 1, .min = lim(5), .max = lim(5)},
    {.name = "software_revision", .order = Order::HelpFirst,
     .label = "Software rev" "|fr|Indice logiciel" "|de|Software Rev." "|kt|sohutowhea rebizyonn",
     .help = "Software revision- Revision level of the software in the field device.",
     .classes = DEVICE, .access = Access::R, .kind = Kind::Unsigned, .size = 1, .max = lim(253)},
    {.name = "hardware_revision", .order = Order::HelpFirst,
     .label = "Hardware rev" "|fr|Indice matériel" "|de|Hardware Rev." "|kt|ha-dowhea rebizyonn",
     .help = "Hardware revision- Revision level of the electronics hardware of the field device.",
     .classes = DEVICE, .access = Access::R, .kind = Kind::Unsigned, .size = 1},
    {.name = "physical_signaling_code", .order = Order::HelpFirst,
     .label = "Physicl signl code" "|fr|Code signal phys" "|de|Code phys.Sign." "|kt|fwizikaru sigunaru ko-do",
     .help = "Physical signaling code- Code of the physical layer over which the field device communicates.",
     .classes = DEVICE, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kPhysicalSignalingValues, .copy_texts_from = "physical_signaling_codes"},
    {.name = "device_flags", .order = Order::HelpFirst,
     .label = "Dev flags" "|fr|Fanions instrument" "|de|Gerätekennzeichen" "|kt|debaisu sirusi",
     .help = "Device flags- Flags that tell the host about special properties of the field device.",
     .classes = HART, .access = Access::R, .kind = Kind::BitEnumerated, .size = 1, .bits = kDeviceFlagBits,
     .copy_texts_from = "flag_assignment"},
    {.name = "device_id", .order = Order::HelpFirst,
     .label = "Dev id" "|fr|Id instrument" "|de|Gerätebezeichnung" "|kt|debaisu .b.ID.e.",
     .help = "Device ID- Number that distinguishes this field device from every other device of the same "
             "manufacturer and type.",
     .classes = HART, .access = Access::R, .kind = Kind::Unsigned, .size = 3},
    {.name = "polling_address", .order = Order::HelpFirst,
     .label = "Poll addr" "|fr|Adresse" "|de|Aufrufadresse" "|kt|po-ru adoresu",
     .help = "Polling address- Address by which the host polls the field device with short-frame messages.",
     .classes = HART, .access = Access::W, .kind = Kind::Unsigned, .size = 1, .max = lim(15)},
    {.name = "tag", .order = Order::HelpFirst,
     .label = "Tag" "|fr|Référence" "|de|Instr.kennzeichen" "|kt|tagu",
     .help = "Tag- Text that identifies the field device in the plant; the user can use it in any way.",
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::PackedAscii, .size = 8},
    {.name = "message", .order = Order::HelpFirst,
     .label = "Message" "|fr|Message" "|de|Nachricht" "|kt|meltuse-zi",
     .help = "Message- Text that is stored in the field device; the user can use it in any way.",
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::PackedAscii, .size = 32},
    {.name = "descriptor", .order = Order::HelpFirst,
     .label = "Descriptor" "|fr|Descripteur" "|de|Beschreibung" "|kt|kizyutu",
     .help = "Descriptor- Text that is stored in the field device, for example to describe its installation.",
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::PackedAscii, .size = 16},
    {.name = "date", .order = Order::HelpFirst,
     .label = "Date" "|fr|Date" "|de|Datum" "|kt|hiduke",
     .help = "Date- Calendar date that is stored in the field device, for example the date of the last "
             "calibration.",
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Date, .size = 3},
    {.name = "write_protect", .order = Order::HelpFirst,
     .label = "Write protect" "|fr|Protect en écrit" "|de|Schreibgeschützt" "|kt|kakikomikinnsi",
     .help = "Write protect- Tells whether the configuration of the field device is protected against "
             "writing.",
     .classes = DEVICE, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kWriteProtectValues, .copy_texts_from = "write_protect_code"},
    {.name = "private_label_distributor", .order = Order::HelpFirst,
     .label = "Distributor" "|fr|Distributeur" "|de|Vertreiber" "|kt|dhisutoribyu-ta-",
     .help = "Private label distributor- Code of the company that distributes the field device.",
     .classes = DEVICE, .access = Access::R, .kind = Kind::Enumerated, .size = 1,
     .entries = kDistributorValues, .copy_texts_from = "company_identification_code"},
    {.name = "final_assembly_number", .order = Order::HelpFirst,
     .label = "Final asmbly num" "|fr|Numéro ens final" "|de|Werknummer" "|kt|seizoubanngou",
     .help = "Final assembly number- Number that identifies the final assembly of the field device.",
     .classes = DEVICE, .access = Access::Standard, .kind = Kind::Unsigned, .size = 3, .edit = "8u",
     .max = lim(16777215)},
};

}  // namespace ddc::variables

#pragma GCC diagnostic pop
