// Descriptor types of the command catalogue and the small constexpr helpers rows are written with.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue_base/fixed_text.h"
#include "host/items.h"

namespace ddc::commands {

using module::FixedText;
using module::ItemName;
using module::numbered;
using module::numbered_series;

using Operation = host::CommandOperation;

// How a data item names its byte(s).
enum class Form : std::uint8_t {
    Constant,       // a fixed value
    Variable,       // a plain variable
    IndexItem,      // a plain variable that is the INDEX (and INFO) item of the transaction
    ArrayElement,   // element of a reference array chosen by an index variable's current value
    DynamicMember,  // member of a constant element of dynamic_variables
};

using DiagText = FixedText<72>;

// Where a reference stands in the DD source: the fixed prefix of its two look-up texts.
struct SourcePos {
    std::string_view source;
    int line;
    int column;
};

inline constexpr std::string_view kUniversalSource = R"(00\\02\\0501\\UNIV5)";
inline constexpr std::string_view kDeviceSource = "11/ba/0401/Communication";

constexpr SourcePos univ5(int line, int column) { return {kUniversalSource, line, column}; }
constexpr SourcePos comm(int line, int column) { return {kDeviceSource, line, column}; }

constexpr DiagText diagnostic(SourcePos at, std::string_view verdict) {
    DiagText t(at.source);
    t.append(": ").append_number(at.line).append(",").append_number(at.column, 3).append(": ").append(verdict);
    return t;
}

struct DataItemRow {
    Form form = Form::Constant;
    std::int16_t value = 0;       // Constant
    std::string_view variable{};  // Variable, IndexItem; ArrayElement: the index variable
    std::string_view array{};     // ArrayElement
    std::int16_t element = 0;     // DynamicMember: element of dynamic_variables
    std::string_view member{};    // DynamicMember
    std::int32_t mask = 0;
    DiagText nothing{};           // "reference evaluates to Nothing" of this item
    DiagText not_variable{};      // "reference must evaluate to variable" of this item
};

constexpr DataItemRow constant(std::int16_t v) { return {.form = Form::Constant, .value = v}; }
constexpr DataItemRow var(std::string_view name, std::int32_t mask = 0) {
    return {.form = Form::Variable, .variable = name, .mask = mask};
}
constexpr DataItemRow index_item(std::string_view name) { return {.form = Form::IndexItem, .variable = name}; }
constexpr DataItemRow element_of(std::string_view array, std::string_view index_variable, SourcePos at) {
    return {.form = Form::ArrayElement,
            .variable = index_variable,
            .array = array,
            .nothing = diagnostic(at, "reference evaluates to Nothing")};
}
constexpr DataItemRow dynamic_member(std::int16_t element, std::string_view member, SourcePos at) {
    return {.form = Form::DynamicMember,
            .element = element,
            .member = member,
            .nothing = diagnostic(at, "reference evaluates to Nothing"),
            .not_variable = diagnostic(at, "reference must evaluate to variable")};
}

struct TransactionRow {
    std::int32_t number;
    std::span<const DataItemRow> request;
    std::span<const DataItemRow> reply;
};

struct ResponseCodeRow {
    std::int32_t value;
    std::int32_t type;
    std::u16string_view description;
};

struct CommandRow {
    std::string_view name;
    std::int32_t number;
    Operation operation;
    std::span<const TransactionRow> transactions;
    std::span<const ResponseCodeRow> codes;
};

}  // namespace ddc::commands
