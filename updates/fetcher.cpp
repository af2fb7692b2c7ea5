#include "updates/fetcher.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>

#include "scanner/file_access.h"
#include "updates/fetch_cache.h"

#ifndef PIVRA_VERSION
#define PIVRA_VERSION "0"
#endif

namespace pivra {

namespace {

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

struct Transfer {
    std::size_t slot = 0;  // index among the distinct addresses
    std::string url;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool overCap = false;
    bool redirected = false;  // an answer with a Location was seen
    std::size_t cap = 0;
    std::string etag, lastModified;
    std::optional<CachedAnswer> stale;
    char errorText[CURL_ERROR_SIZE] = {};
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > t->cap) {
        t->overCap = true;
        return 0;  // stops the transfer (and any decompression) at the cap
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
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect): only the last one's validators count.
        t->etag.clear();
        t->lastModified.clear();
    } else if (HeaderIs(line, "location")) {
        t->redirected = true;
    } else if (HeaderIs(line, "etag")) {
        t->etag = std::string(Trim(line.substr(5)));
    } else if (HeaderIs(line, "last-modified")) {
        t->lastModified = std::string(Trim(line.substr(14)));
    }
    return n;
}

std::string MegabytesText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string FailureText(CURLcode code, const Transfer& t, const FetchOptions& o) {
    switch (code) {
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
                return "the answer is larger than " + MegabytesText(o.maxBytes);
            }
            break;
        case CURLE_OPERATION_TIMEDOUT:
            return "timed out";
        case CURLE_TOO_MANY_REDIRECTS:
            return "more than " + std::to_string(o.maxRedirects) + " redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: {
            long redirects = 0;
            curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
            if (redirects > 0 || t.redirected) {
                return "redirected to an address that is refused (https to http, or not http)";
            }
            return "the address is not http or https";
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "cannot find the server";
        case CURLE_COULDNT_CONNECT:
            return "cannot connect";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return std::string("TLS: ") + (t.errorText[0] ? t.errorText : curl_easy_strerror(code));
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "the server closed the connection before the answer was complete";
        case CURLE_BAD_CONTENT_ENCODING:
            return "the answer's compression is broken";
        default:
            break;
    }
    return std::string(curl_easy_strerror(code));
}

}  // namespace

std::optional<std::string> CheckCaFile(const std::string& caFile) {
    std::string extra;
    if (ReadRegularFile(caFile, 16 * 1024 * 1024, extra) != ReadStatus::Ok) return std::nullopt;
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::nullopt;
    std::string all = SystemCaBundle();
    if (!all.empty() && all.back() != '\n') all += '\n';
    return all + extra;
}

std::vector<FetchAnswer> FetchAll(const std::vector<std::string>& urls, const FetchOptions& o,
                                  const std::function<void(std::size_t, std::size_t)>& progress,
                                  const std::atomic<bool>* cancel) {
    GlobalInit();
    // Distinct addresses, in first-seen order.
    std::map<std::string, std::size_t> slotOf;
    std::vector<std::string> distinct;
    std::vector<std::size_t> slots;
    for (const std::string& url : urls) {
        auto [it, added] = slotOf.emplace(url, distinct.size());
        if (added) distinct.push_back(url);
        slots.push_back(it->second);
    }
    std::vector<FetchAnswer> answers(distinct.size());
    std::size_t done = 0;
    auto finished = [&] {
        ++done;
        if (progress) progress(done, distinct.size());
    };

    const FetchCache cache(o.cacheFolder);
    const auto now = [&] { return o.clock ? o.clock() : std::time(nullptr); };
    std::string caText;
    if (!o.caFile.empty()) {
        if (auto text = CheckCaFile(o.caFile)) caText = std::move(*text);
    }
    const std::string agent = o.userAgent.empty()
                                  ? std::string("Pivra/") + PIVRA_VERSION + " (update check)"
                                  : o.userAgent;

    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                &curl_multi_cleanup);
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, o.maxConnectionsPerHost);
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, o.maxConnections);
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, o.maxConnections);
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));

    std::vector<std::unique_ptr<Transfer>> transfers;
    for (std::size_t slot = 0; slot < distinct.size(); ++slot) {
        const std::string& url = distinct[slot];
        std::optional<CachedAnswer> kept = cache.Load(url, o.maxBytes);
        if (kept && kept->fetched <= now() + 60 && now() - kept->fetched < o.freshSeconds) {
            answers[slot] = {true, std::move(kept->body), {}, true};
            finished();
            continue;
        }
        auto t = std::make_unique<Transfer>();
        t->slot = slot;
        t->url = url;
        t->cap = o.maxBytes;
        t->stale = std::move(kept);
        CURL* e = t->easy = curl_easy_init();
        if (!e) {
            answers[slot].error = "cannot start a request";
            finished();
            continue;
        }
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Never from https down to http, whatever the redirect says.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                         StartsWithHttps(url) ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, o.maxRedirects);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, o.totalTimeoutMs);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedBytesPerSecond);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, o.lowSpeedSeconds);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBytes));
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can undo
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        if (!caText.empty()) {
            curl_blob blob{caText.data(), caText.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (t->stale) {
            if (!t->stale->etag.empty()) {
                t->headers =
                    curl_slist_append(t->headers, ("If-None-Match: " + t->stale->etag).c_str());
            }
            if (!t->stale->lastModified.empty()) {
                t->headers = curl_slist_append(
                    t->headers, ("If-Modified-Since: " + t->stale->lastModified).c_str());
            }
            if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        }
        curl_multi_add_handle(multi.get(), e);
        transfers.push_back(std::move(t));
    }

    std::size_t running = transfers.size();
    while (running > 0) {
        if (cancel && cancel->load()) break;
        int active = 0;
        if (curl_multi_perform(multi.get(), &active) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            const CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi.get(), msg->easy_handle);
            --running;
            FetchAnswer& a = answers[t->slot];
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            if (code != CURLE_OK) {
                a.error = FailureText(code, *t, o);
            } else if (status == 304 && t->stale) {
                t->stale->fetched = now();
                cache.Store(*t->stale);
                a = {true, std::move(t->stale->body), {}, true};
            } else if (status == 200) {
                a.ok = true;
                a.body = std::move(t->body);
                if (cache.enabled()) cache.Store({t->url, now(), t->etag, t->lastModified, a.body});
            } else {
                a.error = "HTTP status " + std::to_string(status);
            }
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
            finished();
        }
        if (running == 0) break;
        // Wakes for network activity, or every 100 ms to look at `cancel`.
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    for (auto& t : transfers) {
        if (t->easy) {
            curl_multi_remove_handle(multi.get(), t->easy);
            answers[t->slot].error = "cancelled";
        }
    }
    std::vector<FetchAnswer> out;
    out.reserve(urls.size());
    for (const std::size_t slot : slots) out.push_back(answers[slot]);
    return out;
}

}  // namespace pivra
