#include "updates/fetcher.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "scanner/file_access.h"
#include "updates/address_rule.h"
#include "updates/fetch_cache.h"
#include "updates/proxy_choice.h"
#include "updates/request_queue.h"

#ifndef PIVRA_VERSION
#define PIVRA_VERSION "0"
#endif

namespace pivra {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithHttps(const std::string& url) {
    return url.size() >= 8 &&
           (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

// The CA bundle libcurl trusts by default, where it names one.
std::string SystemCaBundle() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string text;
    if (info != nullptr && info->age >= CURLVERSION_SEVENTH && info->cainfo != nullptr) {
        ReadRegularFile(info->cainfo, 16 * 1024 * 1024, text);
    }
    return text;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The host of `url` as libcurl reads it (numeric IPv4 forms made dotted), and its queue key:
// scheme, host and port.
struct UrlParts {
    std::string host, key;
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    std::optional<UrlParts> parts;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        parts = UrlParts{Lower(host), Lower(scheme) + "://" + Lower(host) + ":" + port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return parts;
}

// A host refused before any connection: an IP address of the local kind, or a name that
// always means this machine. Names are otherwise judged by the address connected to.
bool IsLocalHostText(const std::string& host) {
    return host == "localhost" || host.ends_with(".localhost") || IsPrivateAddressText(host);
}

using Endpoint = std::string;  // 4 or 16 address bytes, then the port's 2

std::optional<Endpoint> EndpointOf(const sockaddr* a, std::optional<unsigned> port = {}) {
    std::string bytes;
    std::uint16_t networkPort = 0;
    if (a->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, a, sizeof v4);
        bytes.assign(reinterpret_cast<const char*>(&v4.sin_addr), 4);
        networkPort = v4.sin_port;
    } else if (a->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, a, sizeof v6);
        bytes.assign(reinterpret_cast<const char*>(&v6.sin6_addr), 16);
        networkPort = v6.sin6_port;
    } else {
        return std::nullopt;
    }
    if (port) networkPort = htons(static_cast<std::uint16_t>(*port));
    bytes.append(reinterpret_cast<const char*>(&networkPort), 2);
    return bytes;
}

// The addresses and ports of the proxies in use: the user chose them, so the private-address
// rule, which is about where feeds point, does not apply to connections to them.
std::set<Endpoint> ProxyEndpoints(const std::set<std::string>& proxies) {
    std::set<Endpoint> out;
    for (const std::string& proxy : proxies) {
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
        char* host = nullptr;
        if (!u ||
            curl_url_set(u.get(), CURLUPART_URL, proxy.c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
            continue;
        }
        std::string name = host;
        curl_free(host);
        // libcurl's default proxy ports: 443 for an https proxy, else 1080.
        unsigned port = Lower(proxy).starts_with("https://") ? 443 : 1080;
        char* given = nullptr;
        if (curl_url_get(u.get(), CURLUPART_PORT, &given, 0) == CURLUE_OK && given) {
            port = static_cast<unsigned>(std::atoi(given));
        }
        curl_free(given);
        if (name.size() >= 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) continue;
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            if (auto endpoint = EndpointOf(a->ai_addr, port)) out.insert(*endpoint);
        }
        freeaddrinfo(found);
    }
    return out;
}

struct Shared {
    const FetchOptions& options;
    std::set<Endpoint> proxyEndpoints;
};

struct Sample {
    Clock::time_point when;
    std::uint64_t bytes;
};

struct Transfer {
    std::size_t id = 0;  // index among the distinct addresses
    std::string url;
    std::size_t cap = 0;
    Shared* shared = nullptr;
    ProxyChoice proxy;
    int attempts = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool overCap = false;
    bool redirected = false;  // an answer with a Location was seen
    bool refusedPrivate = false;
    bool stalled = false;
    std::uint64_t received = 0;  // header and body bytes, for the stall watch
    std::deque<Sample> samples;
    std::string etag, lastModified;
    std::optional<CachedAnswer> stale;
    char errorText[CURL_ERROR_SIZE] = {};

    void Reset() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        curl_slist_free_all(headers);
        headers = nullptr;
        std::string().swap(body);
        overCap = redirected = refusedPrivate = stalled = false;
        received = 0;
        samples.clear();
        etag.clear();
        lastModified.clear();
        errorText[0] = 0;
    }
    ~Transfer() { Reset(); }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->received += n;
    if (n > t->cap || t->body.size() > t->cap - n) {
        t->overCap = true;
        return CURL_WRITEFUNC_ERROR;  // stops the transfer (and any decompression) at the cap
    }
    // Grown by doubling but never past the cap, so a body never holds more than its cap.
    if (t->body.size() + n > t->body.capacity()) {
        t->body.reserve(std::min(t->cap, std::max(t->body.capacity() * 2, t->body.size() + n)));
    }
    t->body.append(data, n);
    return n;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

bool HeaderIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->received += n;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect): only the last one's validators count.
        t->etag.clear();
        t->lastModified.clear();
    } else if (HeaderIs(line, "location")) {
        t->redirected = true;
    } else if (HeaderIs(line, "etag")) {
        t->etag = std::string(Trim(line.substr(5)).substr(0, 1024));
    } else if (HeaderIs(line, "last-modified")) {
        t->lastModified = std::string(Trim(line.substr(14)).substr(0, 1024));
    }
    return n;
}

// Every connection the request opens, redirects included, goes through here: the address is
// judged as it is connected to, so a name that resolves to a local address is caught too.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    if (!t->shared->options.allowPrivateFeeds &&
        IsPrivateSocketAddress(reinterpret_cast<const sockaddr*>(&address->addr))) {
        const auto endpoint = EndpointOf(reinterpret_cast<const sockaddr*>(&address->addr));
        if (!endpoint || !t->shared->proxyEndpoints.contains(*endpoint)) {
            t->refusedPrivate = true;
            return CURL_SOCKET_BAD;
        }
    }
    const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
    if (s != CURL_SOCKET_BAD) ::fcntl(s, F_SETFD, FD_CLOEXEC);
    return s;
}

// Before each request is sent (the first and every redirect): through a proxy no socket to
// the feed's host is opened, so at least an address written into the URL is judged here.
int OnPrerequest(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (t->shared->options.allowPrivateFeeds) return CURL_PREREQFUNC_OK;
    char* current = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) {
        return CURL_PREREQFUNC_OK;
    }
    const auto parts = SplitUrl(current);
    if (parts && IsLocalHostText(parts->host)) {
        t->refusedPrivate = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

std::string SizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLarge(std::size_t cap) {
    return "the answer is larger than " + SizeText(cap);
}

// Whether the connection was ever made: a failure before it reads "cannot connect" whatever
// the cause, so a feed cannot tell closed ports from filtered ones through the reasons.
bool Connected(CURL* easy) {
    curl_off_t connect = 0;
    return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0;
}

enum class Outcome { Answer, Fail, Retry };

// A failed transfer's reason, and whether it is worth one more try (a connection that could
// not be made, a timeout; never an answer the server gave).
std::pair<std::string, bool> FailureText(CURLcode code, const Transfer& t,
                                         const FetchOptions& o) {
    if (t.refusedPrivate) return {std::string(kPrivateAddressReason), false};
    if (t.stalled) return {Connected(t.easy) ? "timed out" : "cannot connect", true};
    switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) return {TooLarge(t.cap), false};
            break;
        case CURLE_OPERATION_TIMEDOUT:
            if (!Connected(t.easy)) return {"cannot connect", true};
            return {"timed out", true};
        case CURLE_TOO_MANY_REDIRECTS:
            return {"more than " + std::to_string(o.maxRedirects) + " redirects", false};
        case CURLE_UNSUPPORTED_PROTOCOL: {
            long redirects = 0;
            curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
            if (redirects > 0 || t.redirected) {
                return {"redirected to an address that is refused (https to http, or not http)",
                        false};
            }
            return {"the address is not http or https", false};
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {"cannot find the server", false};
        case CURLE_COULDNT_CONNECT:
            return {"cannot connect", true};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return {std::string("TLS: ") +
                        (t.errorText[0] ? t.errorText : curl_easy_strerror(code)),
                    false};
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return {"the server closed the connection before the answer was complete", false};
        case CURLE_BAD_CONTENT_ENCODING:
            return {"the answer's compression is broken", false};
        default:
            break;
    }
    return {std::string(curl_easy_strerror(code)), false};
}

// Options a request must not run without; the first that libcurl refuses is named.
class Setup {
  public:
    explicit Setup(CURL* easy) : easy_(easy) {}
    template <typename T>
    Setup& Set(CURLoption option, const char* name, T value) {
        if (refused_.empty() && curl_easy_setopt(easy_, option, value) != CURLE_OK) {
            refused_ = name;
        }
        return *this;
    }
    // Empty when every option took.
    const std::string& refused() const { return refused_; }

  private:
    CURL* easy_;
    std::string refused_;
};

#define PIVRA_OPT(option) CURLOPT_##option, "CURLOPT_" #option

// The reason a request cannot be set up, or empty.
// Where a request finds the certificates it trusts. A folder of hashed certificates is read
// one certificate at a time as a chain needs it; a bundle is read whole by every new
// connection (about 140 certificates, a tenth of a second on a busy machine).
struct Trust {
    bool set = false;     // otherwise libcurl's defaults
    std::string caInfo;   // empty: none
    std::string caPath;   // empty: none
};

std::string SystemCaFolder() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->age < CURLVERSION_SEVENTH || info->capath == nullptr) return {};
    return IsFolder(info->capath) ? info->capath : std::string();
}

std::string Prepare(Transfer& t, const std::string& agent, const Trust& trust, CURLSH* share) {
    const FetchOptions& o = t.shared->options;
    CURL* e = t.easy = curl_easy_init();
    if (!e) return "cannot start a request";
    Setup s(e);
    s.Set(PIVRA_OPT(URL), t.url.c_str())
        .Set(PIVRA_OPT(PROTOCOLS_STR), "http,https")
        // Never from https down to http, whatever the redirect says.
        .Set(PIVRA_OPT(REDIR_PROTOCOLS_STR), StartsWithHttps(t.url) ? "https" : "http,https")
        .Set(PIVRA_OPT(FOLLOWLOCATION), 1L)
        .Set(PIVRA_OPT(MAXREDIRS), o.maxRedirects)
        .Set(PIVRA_OPT(CONNECTTIMEOUT_MS), o.connectTimeoutMs)
        .Set(PIVRA_OPT(TIMEOUT_MS), o.totalTimeoutMs)
        .Set(PIVRA_OPT(MAXFILESIZE_LARGE), static_cast<curl_off_t>(t.cap))
        .Set(PIVRA_OPT(SSL_VERIFYPEER), 1L)
        .Set(PIVRA_OPT(SSL_VERIFYHOST), 2L)
        .Set(PIVRA_OPT(PROXY_SSL_VERIFYPEER), 1L)
        .Set(PIVRA_OPT(PROXY_SSL_VERIFYHOST), 2L)
        .Set(PIVRA_OPT(OPENSOCKETFUNCTION), &OnOpenSocket)
        .Set(PIVRA_OPT(OPENSOCKETDATA), &t)
        .Set(PIVRA_OPT(PREREQFUNCTION), &OnPrerequest)
        .Set(PIVRA_OPT(PREREQDATA), &t)
        .Set(PIVRA_OPT(WRITEFUNCTION), &OnBody)
        .Set(PIVRA_OPT(WRITEDATA), &t)
        .Set(PIVRA_OPT(HEADERFUNCTION), &OnHeader)
        .Set(PIVRA_OPT(HEADERDATA), &t)
        .Set(PIVRA_OPT(PRIVATE), &t)
        .Set(PIVRA_OPT(ERRORBUFFER), t.errorText)
        .Set(PIVRA_OPT(NOSIGNAL), 1L)
        .Set(PIVRA_OPT(ACCEPT_ENCODING), "")  // every encoding curl can undo
        .Set(PIVRA_OPT(USERAGENT), agent.c_str());
    if (trust.set) {
        s.Set(PIVRA_OPT(CAINFO), trust.caInfo.empty() ? nullptr : trust.caInfo.c_str());
        s.Set(PIVRA_OPT(CAPATH), trust.caPath.empty() ? nullptr : trust.caPath.c_str());
    }
    if (t.proxy.handOver) s.Set(PIVRA_OPT(PROXY), t.proxy.proxy.c_str());
    if (!s.refused().empty()) return "the network library refused the setting " + s.refused();
    // Speed only: a library without them still fetches safely.
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (t.stale) {
        if (!t.stale->etag.empty()) {
            t.headers = curl_slist_append(t.headers, ("If-None-Match: " + t.stale->etag).c_str());
        }
        if (!t.stale->lastModified.empty()) {
            t.headers = curl_slist_append(t.headers,
                                          ("If-Modified-Since: " + t.stale->lastModified).c_str());
        }
        if (t.headers && curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers) != CURLE_OK) {
            return "the network library refused the setting CURLOPT_HTTPHEADER";
        }
    }
    return {};
}

// True when fewer than the allowed bytes arrived over the last stall period. Samples are
// kept a tenth of the period apart, so the watch costs little and is late by at most that.
bool Stalled(Transfer& t, Clock::time_point now, const FetchOptions& o) {
    const auto period = std::chrono::milliseconds(std::max(o.stallMs, 1L));
    if (t.samples.empty() || now - t.samples.back().when >= period / 10) {
        t.samples.push_back({now, t.received});
    }
    while (t.samples.size() >= 2 && t.samples[1].when <= now - period) t.samples.pop_front();
    const Sample& oldest = t.samples.front();
    if (now - oldest.when < period) return false;
    const auto needed = static_cast<std::uint64_t>(
        std::max(o.lowSpeedBytesPerSecond, 0L) * static_cast<double>(o.stallMs) / 1000.0);
    return t.received - oldest.bytes < std::max<std::uint64_t>(needed, 1);
}

// The system's certificates and the user's CA file together, as a file for the run: libcurl
// keeps a CA file it has read for the connections that follow, where a bundle handed over in
// memory is read again by every new connection (140 certificates each time).
class CaBundleFile {
  public:
    explicit CaBundleFile(const std::string& caFile) {
        if (caFile.empty()) return;
        const auto text = CheckCaFile(caFile);
        if (!text) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pivra-ca-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        std::string_view rest = *text;
        bool ok = true;
        while (ok && !rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ok = ::close(fd) == 0 && ok;
        if (ok) {
            path_ = pattern;
        } else {
            ::unlink(pattern.c_str());
        }
    }
    ~CaBundleFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    CaBundleFile(const CaBundleFile&) = delete;
    CaBundleFile& operator=(const CaBundleFile&) = delete;
    // Empty when no CA file was given, or it could not be written (then the system's alone).
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class Scheduler {
  public:
    Scheduler(std::vector<std::unique_ptr<Transfer>>& transfers, const FetchOptions& o,
              const std::function<void(Transfer&, FetchAnswer&&)>& deliver, const FetchCache& cache,
              const std::function<std::time_t()>& now)
        : transfers_(transfers),
          o_(o),
          deliver_(deliver),
          cache_(cache),
          now_(now),
          queue_(static_cast<std::size_t>(std::max(o.maxConnectionsPerHost, 1L)),
                 static_cast<std::size_t>(std::max(o.maxConnections, 1L))),
          random_(std::random_device{}()) {}

    void Run(const std::atomic<bool>* cancel) {
        // The system's folder of certificates where libcurl names one, the CA file beside it;
        // else one bundle of both, written for the run.
        const std::string folder = SystemCaFolder();
        const bool extra = !o_.caFile.empty() && CheckCaFile(o_.caFile);
        const CaBundleFile caBundle(folder.empty() && extra ? o_.caFile : std::string());
        if (!folder.empty()) {
            trust_ = {true, extra ? o_.caFile : std::string(), folder};
        } else if (!caBundle.path().empty()) {
            trust_ = {true, caBundle.path(), {}};
        }
        agent_ = o_.userAgent.empty() ? std::string("Pivra/") + PIVRA_VERSION + " (update check)"
                                      : o_.userAgent;
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        if (share_) {
            // One TLS session per host, resumed by its second connection.
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        std::string refused = multi_ ? std::string() : "cannot start a request";
        // Idle connections are kept for every host still at work: a host's next request takes
        // the connection its last one freed, and at most maxConnections hosts are at work at
        // once, so each host pays for one handshake (two where both its slots are used).
        const long keep = std::max(o_.maxConnections, 1L) * std::max(o_.maxConnectionsPerHost, 1L) +
                          std::max(o_.maxConnections, 1L);
        if (refused.empty() &&
            (curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, keep) != CURLM_OK ||
             curl_multi_setopt(multi_, CURLMOPT_PIPELINING,
                               static_cast<long>(CURLPIPE_MULTIPLEX)) != CURLM_OK)) {
            refused = "the network library refused a connection setting";
        }
        if (refused.empty()) {
            for (auto& t : transfers_) queue_.Add(SplitUrl(t->url)->key, t->id);
            Loop(cancel);
        } else {
            for (auto& t : transfers_) Finish(*t, Failure(refused));
        }
        for (auto& t : transfers_) {
            if (t && t->easy) curl_multi_remove_handle(multi_, t->easy);
            if (t && !done_.contains(t->id)) deliver_(*t, Failure("cancelled"));
        }
        transfers_.clear();
        if (multi_) curl_multi_cleanup(multi_);
        if (share_) curl_share_cleanup(share_);
    }

  private:
    static FetchAnswer Failure(std::string why) {
        FetchAnswer a;
        a.error = std::move(why);
        return a;
    }

    Transfer& At(std::size_t id) { return *transfers_[index_.at(id)]; }

    void StartWhatMay(std::optional<std::size_t> after) {
        while (auto id = queue_.Next(after)) {
            after.reset();
            Transfer& t = At(*id);
            ++t.attempts;
            const std::string problem = Prepare(t, agent_, trust_, share_);
            if (problem.empty() && curl_multi_add_handle(multi_, t.easy) == CURLM_OK) {
                t.samples.push_back({Clock::now(), 0});
                continue;
            }
            queue_.Finished(t.id);
            Finish(t, Failure(problem.empty() ? "cannot start a request" : problem));
        }
    }

    void Finish(Transfer& t, FetchAnswer&& answer) {
        done_.insert(t.id);
        deliver_(t, std::move(answer));
        t.Reset();
        t.stale.reset();
    }

    // The transfer has ended (code) or was stopped by the stall watch.
    void Ended(Transfer& t, CURLcode code) {
        curl_multi_remove_handle(multi_, t.easy);
        queue_.Finished(t.id);
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || t.stalled) {
            auto [reason, retry] = FailureText(code, t, o_);
            if (retry && t.attempts < 2) {
                t.Reset();
                const long most = std::max(o_.retryDelayMs, 0L);
                std::uniform_int_distribution<long> wait(most / 2, most);
                delayed_.push_back({Clock::now() + std::chrono::milliseconds(wait(random_)), t.id});
            } else {
                Finish(t, Failure(std::move(reason)));
            }
        } else if (status == 304 && t.stale) {
            t.stale->fetched = now_();
            cache_.Store(*t.stale);
            FetchAnswer a{true, std::move(t.stale->body), {}, true};
            Finish(t, std::move(a));
        } else if (status == 200) {
            FetchAnswer a{true, std::move(t.body), {}, false};
            if (cache_.enabled()) cache_.Store({t.url, now_(), t.etag, t.lastModified, a.body});
            Finish(t, std::move(a));
        } else {
            Finish(t, Failure("HTTP status " + std::to_string(status)));
        }
        StartWhatMay(t.id);
    }

    void Loop(const std::atomic<bool>* cancel) {
        for (std::size_t i = 0; i < transfers_.size(); ++i) index_[transfers_[i]->id] = i;
        StartWhatMay(std::nullopt);
        while (queue_.running() > 0 || queue_.waiting() || !delayed_.empty()) {
            if (cancel && cancel->load()) return;
            int active = 0;
            if (curl_multi_perform(multi_, &active) != CURLM_OK) return;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                Ended(*t, msg->data.result);
            }
            const auto now = Clock::now();
            for (auto& t : transfers_) {
                if (t->easy && !done_.contains(t->id) && !t->samples.empty() &&
                    Stalled(*t, now, o_)) {
                    t->stalled = true;
                    Ended(*t, CURLE_OPERATION_TIMEDOUT);
                }
            }
            long waitMs = 100;  // also how often `cancel` and the stall watch are looked at
            for (auto it = delayed_.begin(); it != delayed_.end();) {
                if (it->first <= now) {
                    queue_.Readd(it->second);
                    it = delayed_.erase(it);
                } else {
                    waitMs = std::min<long>(
                        waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    it->first - now).count() + 1);
                    ++it;
                }
            }
            StartWhatMay(std::nullopt);
            if (queue_.running() == 0 && !queue_.waiting() && delayed_.empty()) break;
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max(waitMs, 1L)), nullptr);
        }
    }

    std::vector<std::unique_ptr<Transfer>>& transfers_;
    const FetchOptions& o_;
    const std::function<void(Transfer&, FetchAnswer&&)>& deliver_;
    const FetchCache& cache_;
    const std::function<std::time_t()>& now_;
    RequestQueue queue_;
    std::mt19937 random_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    Trust trust_;
    std::string agent_;
    std::map<std::size_t, std::size_t> index_;
    std::set<std::size_t> done_;
    std::vector<std::pair<Clock::time_point, std::size_t>> delayed_;
};

}  // namespace

std::optional<std::string> CheckCaFile(const std::string& caFile) {
    std::string extra;
    if (ReadRegularFile(caFile, 16 * 1024 * 1024, extra) != ReadStatus::Ok) return std::nullopt;
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::nullopt;
    std::string all = SystemCaBundle();
    if (!all.empty() && all.back() != '\n') all += '\n';
    return all + extra;
}

void FetchEach(const std::vector<FetchRequest>& requests, const FetchOptions& o,
               const AnswerHandler& onAnswer, const std::atomic<bool>* cancel) {
    GlobalInit();
    // Distinct addresses in first-seen order, each with the requests that share it.
    std::map<std::string, std::size_t> idOf;
    std::vector<std::vector<std::size_t>> askers;
    std::vector<std::size_t> caps;
    std::vector<const std::string*> urls;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto [it, added] = idOf.emplace(requests[i].url, askers.size());
        if (added) {
            askers.emplace_back();
            caps.push_back(0);
            urls.push_back(&requests[i].url);
        }
        askers[it->second].push_back(i);
        caps[it->second] = std::max(caps[it->second], requests[i].maxBytes);
    }
    // Each asker gets the answer under its own cap.
    const auto hand = [&](std::size_t id, const FetchAnswer& answer) {
        for (const std::size_t i : askers[id]) {
            if (answer.ok && answer.body.size() > requests[i].maxBytes) {
                FetchAnswer over;
                over.error = TooLarge(requests[i].maxBytes);
                onAnswer(i, over);
            } else {
                onAnswer(i, answer);
            }
        }
    };

    const FetchCache cache(o.cacheFolder);
    const std::function<std::time_t()> now = [&] { return o.clock ? o.clock() : std::time(nullptr); };
    Shared shared{o, {}};
    std::set<std::string> proxies;
    std::map<std::string, ProxyChoice> proxyOfHost;
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (std::size_t id = 0; id < urls.size(); ++id) {
        if (cancel && cancel->load()) {
            FetchAnswer stopped;
            stopped.error = "cancelled";
            hand(id, stopped);
            continue;
        }
        const std::string& url = *urls[id];
        std::optional<CachedAnswer> kept = cache.Load(url, caps[id]);
        if (kept && kept->fetched <= now() + 60 && now() - kept->fetched < o.freshSeconds) {
            hand(id, {true, std::move(kept->body), {}, true});
            continue;
        }
        const auto parts = SplitUrl(url);
        FetchAnswer refused;
        if (!parts) {
            refused.error = "the address is not http or https";
        } else if (!o.allowPrivateFeeds && IsLocalHostText(parts->host)) {
            refused.error = std::string(kPrivateAddressReason);
        }
        if (!refused.error.empty()) {
            hand(id, refused);
            continue;
        }
        auto t = std::make_unique<Transfer>();
        t->id = id;
        t->url = url;
        t->cap = caps[id];
        t->shared = &shared;
        t->stale = std::move(kept);
        // The system's settings may run a PAC file: asked once per scheme and host.
        auto found = proxyOfHost.find(parts->key);
        if (found == proxyOfHost.end()) {
            found = proxyOfHost.emplace(parts->key, ChooseProxy(url, o.proxy, ProcessEnvironment))
                        .first;
        }
        t->proxy = found->second;
        if (!t->proxy.proxy.empty()) proxies.insert(t->proxy.proxy);
        transfers.push_back(std::move(t));
    }
    if (transfers.empty()) return;
    if (!o.allowPrivateFeeds) shared.proxyEndpoints = ProxyEndpoints(proxies);
    const std::function<void(Transfer&, FetchAnswer&&)> deliver =
        [&](Transfer& t, FetchAnswer&& answer) { hand(t.id, answer); };
    Scheduler(transfers, o, deliver, cache, now).Run(cancel);
}

std::vector<FetchAnswer> FetchAll(const std::vector<std::string>& urls, const FetchOptions& o,
                                  const std::function<void(std::size_t, std::size_t)>& progress,
                                  const std::atomic<bool>* cancel) {
    std::vector<FetchRequest> requests;
    requests.reserve(urls.size());
    std::map<std::string, bool> distinct;
    for (const std::string& url : urls) {
        requests.push_back({url, o.maxBytes});
        distinct.emplace(url, false);
    }
    std::vector<FetchAnswer> answers(urls.size());
    std::size_t done = 0;
    FetchEach(
        requests, o,
        [&](std::size_t i, const FetchAnswer& answer) {
            answers[i] = answer;
            bool& seen = distinct[urls[i]];
            if (!seen) {
                seen = true;
                ++done;
                if (progress) progress(done, distinct.size());
            }
        },
        cancel);
    return answers;
}

}  // namespace pivra
