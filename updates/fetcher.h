#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Every request of the update check goes through here: libcurl with the limits below, TLS
// verified, the cache of answers consulted first, requests started host by host so that a
// request's limits count from when it is sent.
namespace pivra {

inline constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;

struct FetchOptions {
    std::string caFile;       // a PEM bundle trusted besides the system's; empty: none
    std::string cacheFolder;  // empty: no cache
    // Limits of one request, counted from when it is sent (never while it waits its turn).
    long connectTimeoutMs = 5'000;
    long totalTimeoutMs = 20'000;
    long lowSpeedBytesPerSecond = 1024;  // fewer bytes than this a second ...
    long stallMs = 10'000;               // ... for this long ends it (no answer at all too)
    std::size_t maxBytes = kMaxAnswerBytes;  // FetchAll's cap, after decompression
    long maxRedirects = 5;
    long maxConnectionsPerHost = 2;
    long maxConnections = 8;  // transfers running at once, over all hosts
    // A connection that fails or a request that times out is asked once more, after a random
    // wait between half of this and all of it.
    long retryDelayMs = 500;
    bool allowPrivateFeeds = false;  // feeds on loopback and local-network addresses too
    // Every request through this proxy; empty: the proxy variables as libcurl reads them,
    // else the system's settings (the Mac's network settings).
    std::string proxy;
    long freshSeconds = 3600;            // a cached answer younger than this is used without asking
    std::string userAgent;               // empty: "Pivra/<version> (update check)"
    std::function<std::time_t()> clock;  // empty: the system's
};

struct FetchAnswer {
    bool ok = false;
    std::string body;
    std::string error;       // when !ok: "timed out", "HTTP status 404", ...
    bool fromCache = false;  // no request was needed, or the server confirmed the kept copy
};

struct FetchRequest {
    std::string url;
    std::size_t maxBytes = kMaxAnswerBytes;  // enforced while receiving, after decompression
};

// The text of a CA file given for the check: the system's bundle followed by `caFile`, or the
// reason the file cannot be used (missing, unreadable, no certificate in it).
std::optional<std::string> CheckCaFile(const std::string& caFile);

// Called on the fetching thread once for each request, as soon as its answer is known;
// the answer's body is released when it returns.
using AnswerHandler = std::function<void(std::size_t index, const FetchAnswer& answer)>;

// Fetches each request's address (an address asked twice is fetched once, under the larger
// cap) with at most maxConnectionsPerHost transfers to one host and port and maxConnections
// in all. `cancel`, when set, stops the transfers; the requests not yet answered fail as
// "cancelled".
void FetchEach(const std::vector<FetchRequest>& requests, const FetchOptions& options,
               const AnswerHandler& onAnswer, const std::atomic<bool>* cancel = nullptr);

// FetchEach for addresses under options.maxBytes, the answers kept and returned in the order
// of `urls`; `progress(done, all)` counts the answered addresses.
std::vector<FetchAnswer> FetchAll(
    const std::vector<std::string>& urls, const FetchOptions& options,
    const std::function<void(std::size_t, std::size_t)>& progress = {},
    const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra
