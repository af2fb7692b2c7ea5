#include "updates/app_store.h"

#include <nlohmann/json.hpp>

namespace pivra {

namespace {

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
    if (country.size() == 2 && IsLetter(country[0]) && IsLetter(country[1])) {
        cc = {Lower(country[0]), Lower(country[1])};
    } else {
        cc = "us";
    }
    return "https://itunes.apple.com/lookup?bundleId=" + id + "&country=" + cc;
}

std::string AppStoreCountry(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto sep = locale.find_first_of("_-");
    if (sep != std::string_view::npos) {
        // "zh-Hans-CN": the region is the last two-letter part.
        std::string_view rest = locale.substr(sep + 1);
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

FeedResult ParseAppStoreLookup(std::string_view bytes) {
    const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) return FeedFailure("the App Store's answer is not JSON");
    if (!doc.is_object()) return FeedFailure("the App Store's answer is not a JSON object");
    const auto results = doc.find("results");
    if (results == doc.end() || !results->is_array()) {
        return FeedFailure("the App Store's answer has no results list");
    }
    if (results->empty()) return FeedFailure("the App Store does not list the app");
    const nlohmann::json& first = results->front();
    if (!first.is_object()) return FeedFailure("the App Store's result is not an object");
    const auto version = first.find("version");
    if (version == first.end() || !version->is_string()) {
        return FeedFailure("the App Store's result has no version");
    }
    const std::string text(TrimSpace(version->get_ref<const std::string&>()));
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
