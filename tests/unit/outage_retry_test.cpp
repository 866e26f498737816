#include "platform/outage_retry.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace wgs {
namespace {

TEST(OutageRetry, BacksOffFromTwoSecondsToAMinute) {
    const int delays[] = {2, 4, 8, 16, 32, 60, 60, 60};
    for (int failures = 1; failures <= 8; ++failures)
        EXPECT_EQ(OutageRetry::delaySeconds(failures), delays[failures - 1]) << failures;
    EXPECT_EQ(OutageRetry::delaySeconds(0), 2);
    EXPECT_EQ(OutageRetry::delaySeconds(-5), 2);
    EXPECT_EQ(OutageRetry::delaySeconds(INT_MAX), 60);
}

TEST(OutageRetry, CountsPerAddressAndStartsAfreshAfterAReset) {
    OutageRetry retry;
    std::vector<int> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(retry.failed("http://a/"));
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(retry.failures(), 7);
    EXPECT_EQ(retry.address(), "http://a/");
    // Another address starts at the first wait.
    EXPECT_EQ(retry.failed("http://b/"), 2);
    EXPECT_EQ(retry.failures(), 1);
    EXPECT_EQ(retry.failed("http://b/"), 4);
    // A page that loads, or a navigation of the program's.
    retry.reset();
    EXPECT_EQ(retry.address(), "");
    EXPECT_EQ(retry.failures(), 0);
    EXPECT_EQ(retry.failed("http://b/"), 2);
}

}  // namespace
}  // namespace wgs
