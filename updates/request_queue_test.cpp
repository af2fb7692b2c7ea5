#include "updates/request_queue.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

std::vector<std::size_t> Drain(RequestQueue& q) {
    std::vector<std::size_t> started;
    while (auto id = q.Next()) started.push_back(*id);
    return started;
}

TEST(RequestQueue, StartsWithinPerHostAndTotalLimits) {
    RequestQueue q(2, 4);
    for (std::size_t id = 0; id < 5; ++id) q.Add("https://a:443", id);
    for (std::size_t id = 5; id < 7; ++id) q.Add("https://b:443", id);
    q.Add("https://c:443", 7);
    // One for each host first, then a's second slot: four in all.
    EXPECT_EQ(Drain(q), (std::vector<std::size_t>{0, 5, 7, 1}));
    EXPECT_EQ(q.running(), 4u);
    // c is done and has nothing left: b takes its second slot, not a third for a.
    q.Finished(7);
    EXPECT_EQ(q.Next(7), 6u);
    EXPECT_FALSE(q.Next());
    // A finished request of a lets a's next one go first, on its open connection.
    q.Finished(5);
    q.Finished(0);
    EXPECT_EQ(q.Next(0), 2u);
    EXPECT_EQ(Drain(q), std::vector<std::size_t>{});  // a is at 2
    q.Finished(1);
    q.Finished(2);
    EXPECT_EQ(Drain(q), (std::vector<std::size_t>{3, 4}));
    EXPECT_FALSE(q.waiting());
}

TEST(RequestQueue, ARetryGoesBackToTheHeadOfItsHost) {
    RequestQueue q(1, 8);
    q.Add("h", 0);
    q.Add("h", 1);
    EXPECT_EQ(Drain(q), std::vector<std::size_t>{0});
    q.Finished(0);
    q.Readd(0);
    EXPECT_EQ(Drain(q), std::vector<std::size_t>{0});
    q.Finished(0);
    EXPECT_EQ(Drain(q), std::vector<std::size_t>{1});
    // Finishing what is not running changes nothing.
    q.Finished(7);
    q.Finished(1);
    q.Finished(1);
    EXPECT_EQ(q.running(), 0u);
}

}  // namespace
}  // namespace pivra
