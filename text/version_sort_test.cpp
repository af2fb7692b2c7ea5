/*
 * Checks version keys both by exact text and by how pairs of them order.
 */
#include "text/version_sort.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

TEST(VersionSortKey, OrdersNumbersAsNumbers) {
    EXPECT_EQ(VersionSortKey("9.1.0"), "000009.000001.000000");
    EXPECT_LT(VersionSortKey("9.1.0"), VersionSortKey("10.0"));
    EXPECT_LT(VersionSortKey("1.2"), VersionSortKey("1.10"));
    EXPECT_LT(VersionSortKey("28.0.0"), VersionSortKey("28.0.1"));
    // The last runs become 000056 and 000129; unpadded, "56" would sort after "129" because 5 is
    // greater than 1.
    EXPECT_LT(VersionSortKey("120.0.6099.56"), VersionSortKey("120.0.6099.129"));
    EXPECT_EQ(VersionSortKey("2.0.0-beta.3"), "000002.000000.000000-beta.000003");
    EXPECT_EQ(VersionSortKey("1234567"), "1234567");
    EXPECT_EQ(VersionSortKey(""), "");
}

}  // namespace
}  // namespace pivra
