#include "updates/fetcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/feed_server.h"
#include "updates/fetch_cache.h"

namespace pivra {
namespace {

using testing::FeedServer;
using testing::TempDir;

// One server for the suite: starting it makes a CA and a certificate.
class FetchAllTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<TempDir>();
        testing::WriteFile(*files_ / "ok.txt", "hello feed");
        testing::WriteFile(*files_ / "other.txt", "other");
        server_ = std::make_unique<FeedServer>(files_->path());
    }
    static void TearDownTestSuite() {
        server_.reset();
        files_.reset();
    }
    void SetUp() override {
        if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
        // A proxy of the machine must not carry requests to 127.0.0.1.
        env_.Set("NO_PROXY", "127.0.0.1,localhost").Set("no_proxy", "127.0.0.1,localhost");
    }
    FetchOptions Quick() const {
        FetchOptions o;
        o.caFile = server_->caFile();
        o.totalTimeoutMs = 3'000;
        o.lowSpeedSeconds = 1;
        return o;
    }
    static std::unique_ptr<TempDir> files_;
    static std::unique_ptr<FeedServer> server_;
    testing::EnvGuard env_;
};
std::unique_ptr<TempDir> FetchAllTest::files_;
std::unique_ptr<FeedServer> FetchAllTest::server_;

TEST_F(FetchAllTest, AnswersAndFailures) {
    struct Case {
        std::string url;
        bool ok;
        std::string text;  // the body, or the error
    };
    const FeedServer& s = *server_;
    const Case cases[] = {
        {s.Https("/files/ok.txt"), true, "hello feed"},
        {s.Https("/gzip/ok.txt"), true, "hello feed"},
        {s.Http("/files/ok.txt"), true, "hello feed"},
        {s.Https("/redirect/5/files/ok.txt"), true, "hello feed"},
        {s.Https("/redirect/6/files/ok.txt"), false, "more than 5 redirects"},
        {s.Https("/to-http/files/ok.txt"), false,
         "redirected to an address that is refused (https to http, or not http)"},
        {s.Https("/status/404"), false, "HTTP status 404"},
        {s.Https("/status/500"), false, "HTTP status 500"},
        {s.Https("/files/missing.txt"), false, "HTTP status 404"},
        {s.Https("/stall"), false, "timed out"},
        {s.Https("/cut"), false, "the server closed the connection before the answer was complete"},
        {s.Https("/bomb"), false, "the answer is larger than 8 MiB"},
        {s.Https("/huge"), false, "the answer is larger than 8 MiB"},
        {"ftp://127.0.0.1/x", false, "the address is not http or https"},
        {"https://127.0.0.1:1/x", false, "cannot connect"},
    };
    std::vector<std::string> urls;
    for (const Case& c : cases) urls.push_back(c.url);
    std::size_t lastDone = 0, lastAll = 0;
    const auto answers = FetchAll(urls, Quick(), [&](std::size_t done, std::size_t all) {
        EXPECT_EQ(done, lastDone + 1);
        lastDone = done;
        lastAll = all;
    });
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].ok, cases[i].ok) << cases[i].url << ": " << answers[i].error;
        EXPECT_EQ(cases[i].ok ? answers[i].body : answers[i].error, cases[i].text) << cases[i].url;
        EXPECT_FALSE(answers[i].fromCache);
    }
    EXPECT_EQ(lastDone, std::size(cases));
    EXPECT_EQ(lastAll, std::size(cases));
}

TEST_F(FetchAllTest, UntrustedCertificateFails) {
    FetchOptions o = Quick();
    o.caFile.clear();
    const auto answers = FetchAll({server_->Https("/files/ok.txt")}, o);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error.rfind("TLS: ", 0), 0u) << answers[0].error;
}

TEST_F(FetchAllTest, AnAddressGivenTwiceIsFetchedOnce) {
    const std::string url = server_->Https("/files/other.txt?twice");
    const auto answers = FetchAll({url, server_->Https("/files/ok.txt"), url}, Quick());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].body, "other");
    EXPECT_EQ(answers[1].body, "hello feed");
    EXPECT_EQ(answers[2].body, "other");
    EXPECT_EQ(server_->RequestCount("/files/other.txt"), 1);
}

TEST_F(FetchAllTest, CacheAnswersFreshThenAsksWithTheValidator) {
    TempDir cache;
    testing::WriteFile(*files_ / "cached.txt", "version one");
    std::time_t now = 1'700'000'000;
    FetchOptions o = Quick();
    o.cacheFolder = cache.path();
    o.clock = [&] { return now; };
    const std::string url = server_->Https("/files/cached.txt");

    auto first = FetchAll({url}, o);
    EXPECT_TRUE(first[0].ok);
    EXPECT_FALSE(first[0].fromCache);
    EXPECT_EQ(server_->RequestCount("/files/cached.txt"), 1);

    now += 3599;  // still fresh: no request
    auto second = FetchAll({url}, o);
    EXPECT_TRUE(second[0].fromCache);
    EXPECT_EQ(second[0].body, "version one");
    EXPECT_EQ(server_->RequestCount("/files/cached.txt"), 1);

    now += 2;  // stale: the ETag is sent and the server confirms
    auto third = FetchAll({url}, o);
    EXPECT_TRUE(third[0].fromCache);
    EXPECT_EQ(third[0].body, "version one");
    EXPECT_EQ(server_->RequestCount("/files/cached.txt"), 2);

    testing::WriteFile(*files_ / "cached.txt", "version two");
    now += 3600;
    auto fourth = FetchAll({url}, o);
    EXPECT_FALSE(fourth[0].fromCache);
    EXPECT_EQ(fourth[0].body, "version two");

    // A damaged or foreign cache file is ignored, not trusted.
    testing::WriteFile(FetchCache(cache.path()).FileFor(url),
                       "pivra-feed-cache 1\nhttps://other/\n1\n\n\nx");
    now += 10;
    auto fifth = FetchAll({url}, o);
    EXPECT_FALSE(fifth[0].fromCache);
    EXPECT_EQ(fifth[0].body, "version two");
}

TEST_F(FetchAllTest, FailuresAreNotCached) {
    TempDir cache;
    FetchOptions o = Quick();
    o.cacheFolder = cache.path();
    const std::string url = server_->Https("/status/503");
    FetchAll({url}, o);
    FetchAll({url}, o);
    EXPECT_EQ(server_->RequestCount("/status/503"), 2);
}

TEST_F(FetchAllTest, CancelStopsTheTransfers) {
    std::atomic<bool> cancel{true};
    const auto answers = FetchAll({server_->Https("/stall")}, Quick(), {}, &cancel);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error, "cancelled");
}

TEST(CheckCaFile, RefusesWhatHoldsNoCertificate) {
    TempDir dir;
    testing::WriteFile(dir / "empty.pem", "nothing here");
    EXPECT_FALSE(CheckCaFile(dir / "empty.pem"));
    EXPECT_FALSE(CheckCaFile(dir / "missing.pem"));
    testing::WriteFile(dir / "ca.pem",
                       "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----\n");
    const auto text = CheckCaFile(dir / "ca.pem");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("-----END CERTIFICATE-----\n"));
}

}  // namespace
}  // namespace pivra
