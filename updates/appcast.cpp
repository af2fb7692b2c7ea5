#include "updates/appcast.h"

#include <pugixml.hpp>

#include "updates/version_compare.h"

namespace pivra {

namespace {

constexpr std::string_view kSparkleNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

// The prefix the document binds to Sparkle's namespace ("sparkle" in nearly every feed).
std::string SparklePrefix(const pugi::xml_node& rss) {
    for (pugi::xml_node n = rss; n; n = n.first_child()) {
        if (n.type() != pugi::node_element) break;
        for (const pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if (name.starts_with("xmlns:") && a.value() == kSparkleNamespace) {
                return std::string(name.substr(6));
            }
        }
        if (std::string_view(n.name()) == "channel") break;
    }
    return "sparkle";
}

std::string Text(const pugi::xml_node& n) {
    return std::string(TrimSpace(n.child_value()));
}

struct Candidate {
    std::string version, shown;
};

}  // namespace

FeedResult ParseAppcast(std::string_view bytes, const AppcastOptions& options) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!IsValidUtf8(bytes)) return FeedFailure("the feed is not valid UTF-8");
    pugi::xml_document doc;
    // The document type is kept only to be inspected: pugixml never expands declared entities
    // or loads DTDs, and a feed that tries either is hostile or broken.
    const pugi::xml_parse_result parsed = doc.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) return FeedFailure(std::string("the feed is not XML: ") + parsed.description());
    for (const pugi::xml_node n : doc.children()) {
        if (n.type() != pugi::node_doctype) continue;
        const std::string_view dtd = n.value();
        if (dtd.find("ENTITY") != std::string_view::npos ||
            dtd.find("SYSTEM") != std::string_view::npos ||
            dtd.find("PUBLIC") != std::string_view::npos) {
            return FeedFailure("the feed declares entities or an external DTD");
        }
    }
    const pugi::xml_node rss = doc.child("rss");
    const pugi::xml_node channel = rss.child("channel");
    if (!channel) return FeedFailure("the feed is not an RSS channel");

    const std::string p = SparklePrefix(rss) + ":";
    const std::string kVersion = p + "version", kShort = p + "shortVersionString",
                      kChannel = p + "channel", kOs = p + "os", kMin = p + "minimumSystemVersion",
                      kMax = p + "maximumSystemVersion";
    const std::string system =
        options.systemVersion.empty() ? kAssumedMacOsVersion : options.systemVersion;

    std::size_t items = 0;
    bool any = false, passedOver = false;
    Candidate best;
    for (const pugi::xml_node item : channel.children("item")) {
        if (++items > kMaxAppcastItems) {
            return FeedFailure("the feed has more than " + std::to_string(kMaxAppcastItems) +
                               " items");
        }
        if (!Text(item.child(kChannel.c_str())).empty()) {
            passedOver = true;
            continue;
        }
        // The item's own enclosure for macOS; those inside sparkle:deltas are not children.
        pugi::xml_node enclosure;
        bool hasEnclosure = false;
        for (const pugi::xml_node e : item.children("enclosure")) {
            hasEnclosure = true;
            const std::string_view os = TrimSpace(e.attribute(kOs.c_str()).value());
            if (os.empty() || os == "macos") {
                enclosure = e;
                break;
            }
        }
        if (hasEnclosure && !enclosure) {
            passedOver = true;
            continue;
        }
        auto fact = [&](const std::string& name) {
            if (const pugi::xml_attribute a = enclosure.attribute(name.c_str())) {
                return std::string(TrimSpace(a.value()));
            }
            return Text(item.child(name.c_str()));
        };
        const std::string version = fact(kVersion);
        if (version.empty()) continue;
        std::string shown = fact(kShort);
        if (auto problem = VersionProblem(version, "sparkle:version"); !problem.empty()) {
            return FeedFailure(problem);
        }
        if (shown.empty()) shown = version;
        if (auto problem = VersionProblem(shown, "sparkle:shortVersionString"); !problem.empty()) {
            return FeedFailure(problem);
        }
        const std::string minimum = Text(item.child(kMin.c_str()));
        const std::string maximum = Text(item.child(kMax.c_str()));
        if (minimum.size() > kMaxVersionLength || maximum.size() > kMaxVersionLength) {
            return FeedFailure("a system version of the feed is longer than " +
                               std::to_string(kMaxVersionLength) + " characters");
        }
        if ((!minimum.empty() && CompareVersions(system, minimum) < 0) ||
            (!maximum.empty() && CompareVersions(system, maximum) > 0)) {
            passedOver = true;
            continue;
        }
        if (!any || CompareVersions(version, best.version) > 0) {
            best = {version, shown};
            any = true;
        }
    }
    if (items == 0) return FeedFailure("the feed has no items");
    if (!any && !passedOver) return FeedFailure("no item of the feed has a sparkle:version");
    if (!any) return FeedFailure("no item of the feed can be installed on this Mac");
    FeedResult r;
    r.ok = true;
    r.version = std::move(best.version);
    r.shown = std::move(best.shown);
    return r;
}

}  // namespace pivra
