/*
 * Checks that exactly three relation registrations exist and the third is parBottomPoint_REFRESH.
 */
#include <gtest/gtest.h>

#include "module/tables.h"

TEST(Tables, RelationsRegisterInOrder) {
    auto r = ddc::module::relation_registrations();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].name, "parBottomPoint_REFRESH");
}
