/*
 * Builds the lookup address, derives the country it asks for from a locale, and reduces the JSON
 * answer to one version. The parser first limits nesting, then lets a callback drop unread keys
 * during parsing, and then searches what is left for the Mac entry of the app. A step that finds
 * its input wanting returns a reason at once, so the later steps can rely on the types checked
 * before them.
 */
#include "updates/app_store.h"

#include <nlohmann/json.hpp>

#include "updates/nesting_scan.h"

namespace pivra {

namespace {

// ASCII only, whatever the C locale: a byte of 0x80 or more is not a letter and gets
// percent-encoded below.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string AppStoreLookupUrl(std::string_view bundleId, std::string_view country) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (const char ch : bundleId) {
        // Where char is signed, a byte of 0x80 or more is negative and would index kHex out of
        // range; the unsigned copy keeps both indexes within 0 to 15.
        const auto u = static_cast<unsigned char>(ch);
        const bool plain =
            IsLetter(ch) || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
        if (plain) {
            id += ch;
        } else {
            id += '%';
            id += kHex[u >> 4];
            id += kHex[u & 0xF];
        }
    }
    std::string cc;
    // Two ASCII letters need no encoding in the query. Anything else, such as "&x", is replaced
    // and so cannot add a parameter.
    if (country.size() == 2 && IsLetter(country[0]) && IsLetter(country[1])) {
        cc = {Lower(country[0]), Lower(country[1])};
    } else {
        cc = "us";
    }
    return "https://itunes.apple.com/lookup?bundleId=" + id + "&country=" + cc +
           "&entity=macSoftware";
}

std::string AppStoreCountry(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto sep = locale.find_first_of("_-");
    if (sep != std::string_view::npos) {
        // "zh-Hans-CN": the region is the last two-letter part.
        std::string_view rest = locale.substr(sep + 1);
        // The language before the first separator does not count, so "de" alone gives "us". The
        // first two-letter part after it is returned: in "zh-Hans-CN", "Hans" is skipped for its
        // length and "CN" gives "cn".
        while (!rest.empty()) {
            const auto next = rest.find_first_of("_-");
            const std::string_view part = rest.substr(0, next);
            if (part.size() == 2 && IsLetter(part[0]) && IsLetter(part[1])) {
                return {Lower(part[0]), Lower(part[1])};
            }
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next + 1);
        }
    }
    return "us";
}

namespace {

bool SameIdentifier(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace

FeedResult ParseAppStoreLookup(std::string_view bytes, std::string_view bundleId) {
    if (!JsonNestingWithin(bytes)) return FeedFailure("the App Store's answer is nested too deeply");
    using json = nlohmann::json;
    // Keeps results[*].kind, bundleId and version; everything else is dropped as it is read.
    const json::parser_callback_t keep = [](int depth, json::parse_event_t event,
                                            json& parsed) {
        // The depth of a key counts the open objects and arrays around it: 1 in the outer object,
        // 3 in an object inside the results array. Returning false drops the key together with its
        // value.
        if (event != json::parse_event_t::key) return true;
        if (depth == 1) return parsed == "results";
        if (depth == 3) return parsed == "kind" || parsed == "bundleId" || parsed == "version";
        return false;
    };
    // The final false turns exceptions off: malformed text gives a discarded value, which the next
    // line tests.
    const json doc = json::parse(bytes.begin(), bytes.end(), keep, false);
    if (doc.is_discarded()) return FeedFailure("the App Store's answer is not JSON");
    if (!doc.is_object()) return FeedFailure("the App Store's answer is not a JSON object");
    const auto results = doc.find("results");
    if (results == doc.end() || !results->is_array()) {
        return FeedFailure("the App Store's answer has no results list");
    }
    if (results->empty()) return FeedFailure("the App Store does not list the app");
    const json* mac = nullptr;
    for (const json& entry : *results) {
        if (!entry.is_object()) continue;
        const auto kind = entry.find("kind");
        const auto id = entry.find("bundleId");
        // The order matters: the iterators are compared with end() before use, and get_ref throws
        // on a value that is not a string.
        if (kind != entry.end() && kind->is_string() && *kind == "mac-software" &&
            id != entry.end() && id->is_string() &&
            SameIdentifier(id->get_ref<const std::string&>(), bundleId)) {
            mac = &entry;
            break;
        }
    }
    if (mac == nullptr) return FeedFailure("the App Store lists no Mac app with this identifier");
    const auto version = mac->find("version");
    if (version == mac->end() || !version->is_string()) {
        return FeedFailure("the App Store's result has no version");
    }
    const std::string text(TrimSpace(version->get_ref<const std::string&>()));
    // Checked after trimming, so the limits apply to the very text that is returned.
    if (auto problem = VersionProblem(text, "the App Store's version"); !problem.empty()) {
        return FeedFailure(problem);
    }
    FeedResult r;
    r.ok = true;
    r.version = text;
    r.shown = text;
    return r;
}

}  // namespace pivra
