// The HART common-table variables against the table texts they were generated from, and the
// exact, case-sensitive name dispatch of the variable builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "host/text.h"
#include "support/linked_host.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define DDC_HAVE_JSON 1
#endif

namespace {

using namespace ddc::host;

#ifdef DDC_HAVE_JSON
// The copy kept in the repository, which generated/hart_common_tables.h is regenerated from.
std::filesystem::path tables_file() { return std::filesystem::path(DDC_DATA_DIR) / "hart-common-tables.json"; }

TEST(HartCommonTables, EntriesMatchTheSourceTexts) {
    std::ifstream in(tables_file());
    ASSERT_TRUE(in) << "no table texts at " << tables_file();
    const auto data = nlohmann::json::parse(in);
    ASSERT_EQ(data.size(), 12u);
    auto host = ddc::test::linked_host();
    for (const auto& [table, rows] : data.items()) {
        SCOPED_TRACE(table);
        Ref<VarType> t = host->variable(table)->Type();
        ASSERT_EQ(t->EnumValues().size(), rows.size());
        for (const auto& row : rows) {
            const int code = row.at("code").get<int>();
            Ref<EnumValue> e = t->GetEnumValue(code);
            ASSERT_TRUE(e) << code;
            // Kelvin is the one entry whose translations are known; reserved codes 250 … 253 carry no help.
            const bool kelvin = table == "units_code" && code == 35;
            EXPECT_EQ(u8(e->Description()),
                      kelvin ? std::string("Kelvin|de|Kelvin|kt|.b.Kelvin.e.") : row.at("text").get<std::string>())
                << code;
            const bool reserved = code >= 250 && code <= 253;
            EXPECT_EQ(u8(e->Help()), reserved ? std::string() : row.value("long", std::string())) << code;
        }
    }
}
#endif

// Entries carrying a help text, per table, where the published help texts are at hand.
TEST(HartCommonTables, EntriesWithHelp) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"write_protect_code", 2},      {"company_identification_code", 0}, {"burst_mode_control_code", 0},
        {"physical_signaling_codes", 1}, {"operating_mode_code", 0},        {"analog_output_numbers_code", 4},
        {"unique_device_type_code", 0},
    };
    auto host = ddc::test::linked_host();
    for (auto [table, expected] : cases) {
        SCOPED_TRACE(table);
        std::size_t with_help = 0;
        for (const auto& e : host->variable(table)->Type()->EnumValues()) with_help += e->Help().empty() ? 0 : 1;
        EXPECT_EQ(with_help, expected);
    }
}

TEST(VariableDispatch, NamesMatchExactlyAndCaseSensitively) {
    auto host = ddc::test::linked_host();
    for (const char* name : {"Tag", "TAG", "tag ", "parzeroadjust_3", "parZeroAdjust_17", "ElementVolume_20"}) {
        SCOPED_TRACE(name);
        Ref<Variable> fresh = host->factory()->NewVariable();
        host->log().clear();
        host->log().enable(true);
        Ref<Variable> out = host->model().ComputeVarAttrs(host->kernel(), host->component_model(), u16(name), fresh);
        host->log().enable(false);
        EXPECT_EQ(out.get(), fresh.get());
        EXPECT_TRUE(host->log().entries().empty());
        EXPECT_FALSE(fresh->HasLabel());
    }
    EXPECT_TRUE(host->variable("tag")->HasLabel());
}

}  // namespace
