// The 16 commands in registration and dispatch order. Each row names its number, operation,
// transactions (ascending) and response codes (ascending); build_command interprets it.
#pragma once

#include <array>

#include "catalogue_base/table_helpers.h"
#include "commands/command_model.h"
#include "commands/indexed_layouts.h"
#include "commands/response_codes.h"
#include "commands/universal_layouts.h"

namespace ddc::commands {

// builder_table turns each row, in this order, into one CommandEntry that is bound to
// build_command, so a row's position here is its entry's position in the table. Commands 144 and
// 145 come first, and 11 alone uses Operation::Command. Names and numbers must be unique, and each
// row's transactions and codes must ascend; the checks below enforce both at compile time.
inline constexpr std::array<CommandRow, 16> kCommands{{
    {.name = "read_member_of_array", .number = 144, .operation = Operation::Read,
     .transactions = indexed::kReadTransactions, .codes = kReadMemberCodes},
    {.name = "write_member_of_array", .number = 145, .operation = Operation::Write,
     .transactions = indexed::kWriteTransactions, .codes = kWriteMemberCodes},
    {.name = "read_unique_identifier", .number = 0, .operation = Operation::Read,
     .transactions = universal::kReadUniqueIdentifier, .codes = kReadCodes},
    {.name = "read_pv", .number = 1, .operation = Operation::Read,
     .transactions = universal::kReadPv, .codes = kReadDynamicCodes},
    {.name = "read_pv_current_and_percent_range", .number = 2, .operation = Operation::Read,
     .transactions = universal::kReadPvCurrent, .codes = kReadDynamicCodes},
    {.name = "read_dynamic_variables_and_pv_current", .number = 3, .operation = Operation::Read,
     .transactions = universal::kReadDynamicVariables, .codes = kReadDynamicCodes},
    {.name = "write_polling_address", .number = 6, .operation = Operation::Write,
     .transactions = universal::kWritePollingAddress, .codes = kPollingAddressCodes},
    {.name = "read_unique_identifier_with_tag", .number = 11, .operation = Operation::Command,
     .transactions = universal::kReadUniqueIdentifierWithTag, .codes = kIdentifyWithTagCodes},
    {.name = "read_message", .number = 12, .operation = Operation::Read,
     .transactions = universal::kReadMessage, .codes = kReadCodes},
    {.name = "read_tag_descriptor_date", .number = 13, .operation = Operation::Read,
     .transactions = universal::kReadTagDescriptorDate, .codes = kReadCodes},
    {.name = "read_pv_sensor_info", .number = 14, .operation = Operation::Read,
     .transactions = universal::kReadSensorInfo, .codes = kReadCodes},
    {.name = "read_pv_output_info", .number = 15, .operation = Operation::Read,
     .transactions = universal::kReadOutputInfo, .codes = kReadCodes},
    {.name = "read_final_assembly_number", .number = 16, .operation = Operation::Read,
     .transactions = universal::kReadFinalAssembly, .codes = kReadCodes},
    {.name = "write_message", .number = 17, .operation = Operation::Write,
     .transactions = universal::kWriteMessage, .codes = kWriteCodes},
    {.name = "write_tag_descriptor_date", .number = 18, .operation = Operation::Write,
     .transactions = universal::kWriteTagDescriptorDate, .codes = kWriteCodes},
    {.name = "write_final_assembly_number", .number = 19, .operation = Operation::Write,
     .transactions = universal::kWriteFinalAssembly, .codes = kWriteCodes},
}};

// The ordering is strict, so equal neighbours fail as well. Transactions 1, 2, 11 pass, while 1, 1
// fails. Empty or single-element spans pass. The codes 0, 2, 5, 6 of kReadMemberCodes pass too.
constexpr bool ascending(const CommandRow& c) {
    for (std::size_t i = 1; i < c.transactions.size(); ++i)
        if (c.transactions[i - 1].number >= c.transactions[i].number) return false;
    for (std::size_t i = 1; i < c.codes.size(); ++i)
        if (c.codes[i - 1].value >= c.codes[i].value) return false;
    return true;
}

// Checks every row for ascending order and compares every pair of rows by number. This is
// quadratic, which is trivial for 16 rows and runs entirely at compile time.
constexpr bool numbers_sound() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (!ascending(kCommands[i])) return false;
        for (std::size_t j = i + 1; j < kCommands.size(); ++j)
            if (kCommands[i].number == kCommands[j].number) return false;
    }
    return true;
}
// names_unique sorts the 16 names and looks for equal neighbours, so a duplicated name stops the
// build here rather than surfacing in the front's name look-up.
static_assert(module::names_unique(kCommands), "command names unique");
// A second row reusing, say, number 0, or a code list with values 0, 6, 2, fails compilation here.
static_assert(numbers_sound(), "numbers unique, transactions and codes ascending");

}  // namespace ddc::commands
