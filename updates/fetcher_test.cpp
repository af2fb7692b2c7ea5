#include "updates/fetcher.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        for (const char* name : {"refused.txt", "proxied.txt", "setting.txt"}) {
            testing::WriteFile(*files_ / name, name);
        }
        server_ = std::make_unique<FeedServer>(files_->path());
    }
    static void TearDownTestSuite() {
        server_.reset();
        files_.reset();
    }
    void SetUp() override {
        if (!server_->problem().empty()) GTEST_SKIP() << server_->problem();
        // Neither the machine's proxy nor one a test sets may carry requests it did not mean.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY"}) {
            env_.Set(name, std::nullopt);
        }
        env_.Set("NO_PROXY", std::nullopt).Set("no_proxy", std::nullopt);
    }
    // The limits as they ship, except the wait before a retry; the server is on 127.0.0.1.
    FetchOptions Local() const {
        FetchOptions o;
        o.caFile = server_->caFile();
        o.allowPrivateFeeds = true;
        o.retryDelayMs = 20;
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
        std::size_t cap = kMaxAnswerBytes;
    };
    constexpr std::size_t kSmall = 64 * 1024;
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
        {s.Https("/cut"), false, "the server closed the connection before the answer was complete"},
        {s.Https("/bomb"), false, "the answer is larger than 64 KiB", kSmall},
        {s.Https("/huge"), false, "the answer is larger than 64 KiB", kSmall},
        {s.Https("/files/ok.txt?capped"), false, "the answer is larger than 4 bytes", 4},
        {"ftp://127.0.0.1/x", false, "the address is not http or https"},
        {"https://127.0.0.1:1/x", false, "cannot connect"},
    };
    std::vector<FetchRequest> requests;
    for (const Case& c : cases) requests.push_back({c.url, c.cap});
    std::vector<int> calls(std::size(cases));
    FetchEach(requests, Local(), [&](std::size_t i, const FetchAnswer& a) {
        ++calls.at(i);
        EXPECT_EQ(a.ok, cases[i].ok) << cases[i].url << ": " << a.error;
        EXPECT_EQ(cases[i].ok ? a.body : a.error, cases[i].text) << cases[i].url;
        EXPECT_FALSE(a.fromCache);
    });
    EXPECT_EQ(calls, std::vector<int>(std::size(cases), 1));
}

// Each limit is passed in small; the server's part of each case never ends on its own, so
// the outcome does not depend on how fast the machine is.
TEST_F(FetchAllTest, LimitsEndWhatNeverFinishesAndTimeoutsAreAskedOnceMore) {
    struct Case {
        const char* what;
        std::string path;
        FetchOptions options;
        std::string error;
    };
    FetchOptions stall = Local(), endless = Local(), small = Local();
    stall.stallMs = 300;         // headers, then nothing
    endless.totalTimeoutMs = 500;  // 50 KB/s, never slow enough to stall, never done
    small.maxBytes = 4 * 1024;     // the same endless answer meets a cap first
    const Case cases[] = {
        {"stall", "/stall", stall, "timed out"},
        {"endless", "/endless", endless, "timed out"},
    };
    for (const Case& c : cases) {
        const int before = server_->RequestCount(c.path);
        const auto answers = FetchAll({server_->Https(c.path)}, c.options);
        EXPECT_EQ(answers[0].error, c.error) << c.what;
        EXPECT_EQ(server_->RequestCount(c.path) - before, 2) << c.what << ": one retry";
    }
    const int before = server_->RequestCount("/endless");
    EXPECT_EQ(FetchAll({server_->Https("/endless")}, small)[0].error,
              "the answer is larger than 4 KiB");
    EXPECT_EQ(server_->RequestCount("/endless") - before, 1) << "a cap is not retried";
}

// Answers the server gave are final: asked once, never again in the same run.
TEST_F(FetchAllTest, AnAnswerIsNeverAskedAgain) {
    const std::string missing = server_->Https("/files/missing-once.txt");
    const std::string broken = server_->Https("/status/502");
    const int before = server_->RequestCount("/status/502");
    const auto answers = FetchAll({missing, broken, missing}, Local());
    EXPECT_EQ(answers[0].error, "HTTP status 404");
    EXPECT_EQ(answers[2].error, "HTTP status 404");
    EXPECT_EQ(answers[1].error, "HTTP status 502");
    EXPECT_EQ(server_->RequestCount("/files/missing-once.txt"), 1);
    EXPECT_EQ(server_->RequestCount("/status/502") - before, 1);
}

// A listening socket whose queue is full takes no more connections: the connect limit ends
// the attempt, and the reason does not say more than a refused port would.
TEST_F(FetchAllTest, AConnectionThatIsNeverAcceptedCannotConnect) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&address), length);
        fillers.push_back(s);
    }
    FetchOptions o = Local();
    o.connectTimeoutMs = 300;
    const auto answers =
        FetchAll({"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x"}, o);
    EXPECT_EQ(answers[0].error, "cannot connect");
    for (const int s : fillers) ::close(s);
    ::close(listener);
}

// Many requests to one host wait their turn without their limits running: with 2 slots and
// a limit of 3 s each, 200 answers of 50 ms (5 s in all) still all arrive.
TEST_F(FetchAllTest, ManyRequestsToOneHostAllAnswered) {
    FeedServer slow(files_->path(), 1, 50);
    if (!slow.problem().empty()) GTEST_SKIP() << slow.problem();
    FetchOptions o = Local();
    o.caFile = slow.caFile();
    o.totalTimeoutMs = 3'000;
    std::vector<FetchRequest> requests;
    for (int i = 0; i < 200; ++i) requests.push_back({slow.Https("/files/ok.txt?n=" + std::to_string(i))});
    std::vector<std::string> errors;
    std::size_t answered = 0;
    FetchEach(requests, o, [&](std::size_t, const FetchAnswer& a) {
        ++answered;
        if (!a.ok) errors.push_back(a.error);
    });
    EXPECT_EQ(answered, 200u);
    EXPECT_TRUE(errors.empty()) << errors.size() << " failed, the first: " << errors.front();
    EXPECT_EQ(slow.RequestCount("/files/ok.txt"), 200);
    EXPECT_LE(slow.PeakRequests(), 2);
}

// A host that takes requests and never answers holds its own two slots, no more: the other
// host's apps are all answered meanwhile (the check is then stopped; no timing involved).
TEST_F(FetchAllTest, AHostThatNeverAnswersDelaysNoOtherHost) {
    std::vector<FetchRequest> requests;
    for (int i = 0; i < 4; ++i) requests.push_back({server_->Https("/stall?" + std::to_string(i))});
    for (int i = 0; i < 40; ++i) requests.push_back({server_->Http("/files/ok.txt?" + std::to_string(i))});
    std::atomic<bool> cancel{false};
    std::size_t healthy = 0;
    std::vector<std::string> stalled;
    FetchEach(
        requests, Local(),
        [&](std::size_t i, const FetchAnswer& a) {
            if (i < 4) {
                stalled.push_back(a.error);
                return;
            }
            EXPECT_TRUE(a.ok) << a.error;
            if (++healthy == 40) cancel = true;
        },
        &cancel);
    EXPECT_EQ(healthy, 40u);
    EXPECT_EQ(stalled, std::vector<std::string>(4, "cancelled"));
}

// Each request has its cap; an address asked under two caps is fetched once.
TEST_F(FetchAllTest, CapsArePerRequest) {
    const std::vector<FetchRequest> requests = {
        {server_->Https("/files/ok.txt?caps"), 4},
        {server_->Https("/files/ok.txt?caps"), 1024},
        {server_->Https("/gzip/ok.txt"), 1024},
        {server_->Https("/bomb"), 256 * 1024},
    };
    std::vector<std::string> seen(requests.size(), "(not called)");
    FetchEach(requests, Local(), [&](std::size_t i, const FetchAnswer& a) {
        seen.at(i) = a.ok ? a.body : a.error;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"the answer is larger than 4 bytes", "hello feed",
                                              "hello feed", "the answer is larger than 256 KiB"}));
}

TEST_F(FetchAllTest, LocalAddressesAreRefusedUnlessAllowed) {
    const std::string port = server_->Https("").substr(std::string("https://127.0.0.1").size());
    const std::string urls[] = {
        server_->Https("/files/refused.txt"),
        server_->Http("/files/refused.txt"),
        "https://localhost" + port + "/files/refused.txt",
        "https://[::ffff:127.0.0.1]" + port + "/files/refused.txt",
        "https://0x7f.1" + port + "/files/refused.txt",
    };
    FetchOptions o = Local();
    o.allowPrivateFeeds = false;
    for (const std::string& url : urls) {
        EXPECT_EQ(FetchAll({url}, o)[0].error, "private address") << url;
    }
    EXPECT_EQ(server_->RequestCount("/files/refused.txt"), 0);
}

// A name that only the resolver turns into a loopback address (here the machine's own name,
// where /etc/hosts says so) is judged by the address connected to.
TEST_F(FetchAllTest, ANameResolvingToLoopbackIsRefused) {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (name[0] == 0 || ::getaddrinfo(name, nullptr, &hints, &found) != 0) {
        GTEST_SKIP() << "the machine's name does not resolve";
    }
    bool loopback = true;
    for (addrinfo* a = found; a; a = a->ai_next) {
        loopback = loopback && (ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
    }
    ::freeaddrinfo(found);
    if (!loopback) GTEST_SKIP() << "the machine's name is not a loopback name here";
    const std::string port = server_->Http("").substr(std::string("http://127.0.0.1").size());
    FetchOptions o = Local();
    o.allowPrivateFeeds = false;
    EXPECT_EQ(FetchAll({"http://" + std::string(name) + port + "/files/refused.txt?name"}, o)[0].error,
              "private address");
    o.allowPrivateFeeds = true;
    EXPECT_EQ(FetchAll({"http://" + std::string(name) + port + "/files/refused.txt?name"}, o)[0].body,
              "refused.txt");
    EXPECT_EQ(server_->RequestCount("/files/refused.txt"), 1);

    // A proxy on this machine opens no door to other ports of it: a name no_proxy sends
    // direct is judged by the port too.
    o.allowPrivateFeeds = false;
    o.proxy = server_->Http("");
    env_.Set("no_proxy", name);
    const std::string https = server_->Https("").substr(std::string("https://127.0.0.1").size());
    EXPECT_EQ(FetchAll({"https://" + std::string(name) + https + "/files/refused.txt?direct"}, o)[0]
                  .error,
              "private address");
    EXPECT_EQ(server_->RequestCount("/files/refused.txt"), 1);
}

// The rule is about where feeds point, not about the proxy the user chose, which may well
// sit on a local address; an address written into the URL is still judged.
TEST_F(FetchAllTest, AProxyOnALocalAddressIsUsed) {
    FetchOptions o = Local();
    o.allowPrivateFeeds = false;
    const std::string proxy = server_->Http("");
    const std::string named = "https://itunes.apple.com/files/proxied.txt";
    const std::string local = server_->Https("/files/proxied.txt?direct");
    // A redirect to a local address, through the proxy: no socket to it is ever opened.
    const std::string redirected = "https://itunes.apple.com/to-local/files/proxied.txt";

    o.proxy = proxy;
    auto answers = FetchAll({named, local, redirected}, o);
    EXPECT_EQ(answers[0].body, "proxied.txt") << answers[0].error;
    EXPECT_EQ(answers[1].error, "private address");
    EXPECT_EQ(answers[2].error, "private address");

    o.proxy.clear();
    env_.Set("https_proxy", proxy);
    answers = FetchAll({named + "?env"}, o);
    EXPECT_EQ(answers[0].body, "proxied.txt") << answers[0].error;
    EXPECT_EQ(server_->RequestCount("/files/proxied.txt"), 2);
}

TEST_F(FetchAllTest, ARefusedSettingEndsTheFetch) {
    FetchOptions o = Local();
    o.maxRedirects = -5;
    EXPECT_EQ(FetchAll({server_->Https("/files/setting.txt")}, o)[0].error,
              "the network library refused the setting CURLOPT_MAXREDIRS");
    EXPECT_EQ(server_->RequestCount("/files/setting.txt"), 0);
}

TEST_F(FetchAllTest, UntrustedCertificateFails) {
    FetchOptions o = Local();
    o.caFile.clear();
    const auto answers = FetchAll({server_->Https("/files/ok.txt?untrusted")}, o);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].error.rfind("TLS: ", 0), 0u) << answers[0].error;
}

TEST_F(FetchAllTest, AnAddressGivenTwiceIsFetchedOnce) {
    const std::string url = server_->Https("/files/other.txt?twice");
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const auto answers = FetchAll({url, server_->Https("/files/ok.txt?twice"), url}, Local(),
                                  [&](std::size_t done, std::size_t all) {
                                      progress.emplace_back(done, all);
                                  });
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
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
    FetchOptions o = Local();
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

    // A kept answer over a request's cap is not handed on as if it were fresh.
    auto capped = o;
    capped.maxBytes = 4;
    EXPECT_EQ(FetchAll({url}, capped)[0].ok, false);
}

TEST_F(FetchAllTest, FailuresAreNotCached) {
    TempDir cache;
    FetchOptions o = Local();
    o.cacheFolder = cache.path();
    const std::string url = server_->Https("/status/503");
    FetchAll({url}, o);
    FetchAll({url}, o);
    EXPECT_EQ(server_->RequestCount("/status/503"), 2);
}

TEST_F(FetchAllTest, CancelStopsTheTransfers) {
    std::atomic<bool> cancel{true};
    const auto answers = FetchAll({server_->Https("/stall?cancelled")}, Local(), {}, &cancel);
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
