// The set of clusters the open uses to refuse cross-linked directory tables.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/cluster_set.h"

namespace {

TEST(ClusterSetTest, AgreesWithAnOrderedSetWhileItGrows) {
    ClusterSet set;
    std::set<uint32_t> oracle;
    std::mt19937 random(7);
    // Narrow ranges give repeats; 0 and the largest number are asked for too.
    for (uint32_t range : {50u, 5000u, 0xFFFFFFFFu}) {
        std::uniform_int_distribution<uint32_t> pick(0, range);
        for (int i = 0; i < 20000; ++i) {
            const uint32_t cluster = pick(random);
            const uint32_t asked = pick(random);
            ASSERT_EQ(set.Contains(asked), oracle.count(asked) == 1) << asked;
            set.Insert(cluster);
            oracle.insert(cluster);
            ASSERT_TRUE(set.Contains(cluster)) << cluster;
        }
    }
    for (uint32_t cluster : oracle)
        ASSERT_TRUE(set.Contains(cluster)) << cluster;
    EXPECT_EQ(set.Contains(0xFFFFFFFFu), oracle.count(0xFFFFFFFFu) == 1);
    set.Clear();
    for (uint32_t cluster : oracle)
        ASSERT_FALSE(set.Contains(cluster)) << cluster;
}

TEST(ClusterSetTest, ZeroIsHeldLikeAnyOther) {
    ClusterSet set;
    EXPECT_FALSE(set.Contains(0));
    set.Insert(0);
    EXPECT_TRUE(set.Contains(0));
    EXPECT_FALSE(set.Contains(1));
    set.Clear();
    EXPECT_FALSE(set.Contains(0));
}

} // namespace
