// The HART common-table variables against the table texts they were generated from, and the
// exact, case-sensitive name dispatch of the variable builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/text.h"
#include "support/linked_host.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define DDC_HAVE_JSON 1
#endif

namespace {

using namespace ddc::host;

#ifdef DDC_HAVE_JSON
std::filesystem::path tables_file() {
    const char* dir = std::getenv("DDC_SHARED_DIR");
    return std::filesystem::path(dir ? dir : DDC_SHARED_DIR) / "hart-tables" / "hart-common-tables.json";
}

TEST(HartCommonTables, EntriesMatchTheSourceTexts) {
    std::ifstream in(tables_file());
    if (!in) GTEST_SKIP() << "no table texts at " << tables_file();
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
            EXPECT_EQ(u8(e->Description()), row.at("text").get<std::string>()) << code;
            EXPECT_EQ(u8(e->Help()), row.value("long", std::string())) << code;
        }
    }
}
#endif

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
