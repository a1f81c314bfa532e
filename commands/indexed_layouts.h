// Layouts of the device-specific commands 144 (read) and 145 (write). Every parameter table has one
// transaction of the same shape; only the index variable, the array and the look-up position differ,
// so the transactions are generated from one row per table.
#pragma once

#include <array>

#include "commands/command_model.h"

namespace ddc::commands::indexed {

// One row per parameter table. Both commands' transactions and the diagnostics of their element
// look-ups are generated from it.
struct ParameterTableRow {
    std::int32_t transaction;
    // The index variable, array and request/reply shapes all follow from this number through
    // kNames.
    int table;  // 0: the device-wide table arrVarParams with varIdx; k: arrVarParamsk with varIdxk
    // read_at and write_at are the source positions printed in the "reference evaluates to
    // Nothing" diagnostic of the respective command's element item.
    SourcePos read_at;   // the element look-up in command 144
    SourcePos write_at;  // the element look-up in command 145
};

// List order is transaction order in both commands, and ascending() in the catalogue rejects any
// descent. For tables 1 to 16 and 20 the transaction number is the table number plus 10; table 0
// uses transaction 1.
inline constexpr ParameterTableRow kParameterTables[] = {
    {.transaction = 1, .table = 0, .read_at = comm(178, 37), .write_at = comm(241, 37)},
    {.transaction = 11, .table = 1, .read_at = comm(195, 130), .write_at = comm(249, 80)},
    {.transaction = 12, .table = 2, .read_at = comm(196, 130), .write_at = comm(250, 80)},
    {.transaction = 13, .table = 3, .read_at = comm(197, 130), .write_at = comm(251, 80)},
    {.transaction = 14, .table = 4, .read_at = comm(198, 130), .write_at = comm(252, 80)},
    {.transaction = 15, .table = 5, .read_at = comm(199, 130), .write_at = comm(253, 80)},
    {.transaction = 16, .table = 6, .read_at = comm(200, 130), .write_at = comm(254, 80)},
    {.transaction = 17, .table = 7, .read_at = comm(201, 130), .write_at = comm(255, 80)},
    {.transaction = 18, .table = 8, .read_at = comm(202, 130), .write_at = comm(256, 80)},
    {.transaction = 19, .table = 9, .read_at = comm(203, 130), .write_at = comm(257, 80)},
    {.transaction = 20, .table = 10, .read_at = comm(204, 133), .write_at = comm(258, 82)},
    {.transaction = 21, .table = 11, .read_at = comm(205, 133), .write_at = comm(259, 82)},
    {.transaction = 22, .table = 12, .read_at = comm(206, 133), .write_at = comm(260, 82)},
    {.transaction = 23, .table = 13, .read_at = comm(207, 133), .write_at = comm(261, 82)},
    {.transaction = 24, .table = 14, .read_at = comm(208, 133), .write_at = comm(262, 82)},
    {.transaction = 25, .table = 15, .read_at = comm(209, 133), .write_at = comm(263, 82)},
    {.transaction = 26, .table = 16, .read_at = comm(210, 133), .write_at = comm(264, 82)},
    {.transaction = 30, .table = 20, .read_at = comm(211, 133), .write_at = comm(265, 82)},
};
// 18 tables, which sizes every generated array below.
inline constexpr std::size_t kTables = std::size(kParameterTables);

// ItemName holds text built at compile time, so the suffixed names live in this constexpr array
// and DataItemRows can refer to them through views.
struct TableNames {
    ItemName index_variable;
    ItemName array;
};

// Table 0 uses the bare names, while table k gets k appended; table 20, for instance, gives
// varIdx20 and arrVarParams20, as the last static_assert confirms.
inline constexpr auto kNames = [] {
    std::array<TableNames, kTables> names{};
    for (std::size_t i = 0; i < kTables; ++i) {
        const int t = kParameterTables[i].table;
        names[i] = t == 0 ? TableNames{"varIdx", "arrVarParams"}
                          : TableNames{numbered("varIdx", t), numbered("arrVarParams", t)};
    }
    return names;
}();

// ---------------------------------------------------------------- 144: index, status, index, 0, value
inline constexpr auto kReadRequests = [] {
    // Each read request is a single index item naming the table's index variable, so that variable
    // serves as the transaction's INDEX and INFO.
    std::array<std::array<DataItemRow, 1>, kTables> items{};
    for (std::size_t i = 0; i < kTables; ++i) items[i] = {index_item(kNames[i].index_variable.view())};
    return items;
}();

inline constexpr auto kReadReplies = [] {
    std::array<std::array<DataItemRow, 5>, kTables> items{};
    for (std::size_t i = 0; i < kTables; ++i) {
        const std::string_view idx = kNames[i].index_variable.view();
        // The reply carries the response code, the device status, the index echoed into the same
        // index variable, a zero byte, and then the array element chosen by that variable's value
        // at build time.
        items[i] = {var("response_code"), var("device_status"), var(idx), constant(0),
                    element_of(kNames[i].array.view(), idx, kParameterTables[i].read_at)};
    }
    return items;
}();

// Transaction 2 reads the upper sensor limit's diagnostic copy at the fixed index 41 (code 29).
inline constexpr DataItemRow kDiagnosticRequest[] = {constant(41)};
// The reply echoes the constant 41 instead of an index variable and ends with a plain variable, so
// this transaction needs no kernel look-up.
inline constexpr DataItemRow kDiagnosticReply[] = {var("response_code"), var("device_status"), constant(41), constant(0),
                                            var("parPVUpperSensorLimit_DIAGNOSTIC")};

// 18 generated transactions plus transaction 2 make 19 rows. Transaction 2 goes directly after
// table 0's transaction 1, which keeps the numbers ascending: 1, 2, 11 through 26, then 30.
inline constexpr auto kReadTransactions = [] {
    std::array<TransactionRow, kTables + 1> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kTables; ++i) {
        rows[n++] = {.number = kParameterTables[i].transaction, .request = kReadRequests[i], .reply = kReadReplies[i]};
        if (i == 0) rows[n++] = {.number = 2, .request = kDiagnosticRequest, .reply = kDiagnosticReply};
    }
    return rows;
}();

// ---------------------------------------------------------------- 145: index, 251, value -> status
inline constexpr auto kWriteRequests = [] {
    // Each write request is the index item, the constant 251, and then the element selected by the
    // index variable, which carries the write_at diagnostic.
    std::array<std::array<DataItemRow, 3>, kTables> items{};
    for (std::size_t i = 0; i < kTables; ++i) {
        const std::string_view idx = kNames[i].index_variable.view();
        items[i] = {index_item(idx), constant(251),
                    element_of(kNames[i].array.view(), idx, kParameterTables[i].write_at)};
    }
    return items;
}();

// Every write transaction shares this two-item reply.
inline constexpr DataItemRow kWriteReply[] = {var("response_code"), var("device_status")};

// Unlike the read command, there is no extra transaction here, so these 18 rows run in table order
// from 1 to 30.
inline constexpr auto kWriteTransactions = [] {
    std::array<TransactionRow, kTables> rows{};
    for (std::size_t i = 0; i < kTables; ++i)
        rows[i] = {.number = kParameterTables[i].transaction, .request = kWriteRequests[i], .reply = kWriteReply};
    return rows;
}();

// The read list has 19 transactions, with 2 in second place and 30 last.
static_assert(kReadTransactions.size() == 19 && kReadTransactions[1].number == 2 && kReadTransactions[18].number == 30);
// The column is padded to width 3, so column 37 prints as " 37" after the comma, while column 130
// prints unpadded on the next line.
static_assert(kReadReplies[0][4].nothing.view() == "11/ba/0401/Communication: 178, 37: reference evaluates to Nothing");
static_assert(kReadReplies[1][4].nothing.view() == "11/ba/0401/Communication: 195,130: reference evaluates to Nothing");
static_assert(kWriteRequests[1][2].nothing.view() == "11/ba/0401/Communication: 249, 80: reference evaluates to Nothing");
// Position 17 is table 20, whose names carry the number as a suffix.
static_assert(kReadRequests[17][0].variable == "varIdx20" && kReadReplies[17][4].array == "arrVarParams20");

}  // namespace ddc::commands::indexed
