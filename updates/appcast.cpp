/*
 * Turns the bytes of an RSS feed into the newest version this Mac could install, or a reason why
 * there is none. The bytes are first brought to an encoding the XML parser can read, then the
 * elements are counted, and only then is a tree built. The document type is inspected next, and
 * the items are walked once, keeping the best candidate so far. Flags set on the way record why
 * items were passed over and decide the answer when no candidate is left.
 */
#include "updates/appcast.h"

#include <pugixml.hpp>

#include "updates/nesting_scan.h"
#include "updates/version_compare.h"

namespace pivra {

namespace {

// A namespace is identified by this exact text and is not fetched; a declaration that differs in
// one character does not match.
constexpr std::string_view kSparkleNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

// The prefix the document binds to Sparkle's namespace ("sparkle" in nearly every feed).
std::string SparklePrefix(const pugi::xml_node& rss) {
    // Looks at the attributes of rss and then of each first child, down to the channel. When no
    // declaration on that path names the namespace, the usual prefix is assumed.
    for (pugi::xml_node n = rss; n; n = n.first_child()) {
        if (n.type() != pugi::node_element) break;
        for (const pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if (name.starts_with("xmlns:") && a.value() == kSparkleNamespace) {
                // 6 is the length of "xmlns:", so "xmlns:sp" gives "sp".
                return std::string(name.substr(6));
            }
        }
        if (std::string_view(n.name()) == "channel") break;
    }
    return "sparkle";
}

// An absent child is a null node whose child_value is an empty string, so callers need not tell a
// missing element from a blank one.
std::string Text(const pugi::xml_node& n) {
    return std::string(TrimSpace(n.child_value()));
}

struct Candidate {
    std::string version, shown;
};

// Utf8 also stands for ASCII and for feeds that declare nothing. Unicode stands for UTF-16 and
// UTF-32, whose width and byte order pugixml works out.
enum class Encoding { Utf8, Unicode, Latin1, Windows1252, Unsupported };

struct DetectedEncoding {
    Encoding encoding = Encoding::Utf8;
    std::string name;  // as declared, for the reason of a refusal
};

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The declared encoding name of an 8-bit document's XML declaration; empty without one.
std::string DeclaredEncoding(std::string_view bytes) {
    if (!bytes.starts_with("<?xml")) return {};
    // The limit bounds the search when the declaration is never closed. Without a "?>" in these
    // 1024 bytes find returns npos, and the whole piece is searched.
    const std::string_view head = bytes.substr(0, 1024);
    const std::string_view decl = head.substr(0, head.find("?>"));
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    // 8 is the length of "encoding"; the loop then moves on to the opening quote, which may be
    // single or double.
    std::size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '=')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char quote = decl[i++];
    const std::size_t end = decl.find(quote, i);
    if (end == std::string_view::npos) return {};
    return std::string(decl.substr(i, end - i));
}

// Which reading the bytes need: a byte-order mark or the first characters tell UTF-16 and
// UTF-32 (pugixml converts those itself), the declaration tells 8-bit encodings.
DetectedEncoding DetectEncoding(std::string_view bytes) {
    // Past the end this gives 0x100, which no byte can equal, so a missing byte is not mistaken
    // for one of the zero bytes tested below.
    const auto at = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) return {};
    // Without a mark, a zero byte beside "<" gives the layout away: 3C 00 is little-endian, 00 3C
    // big-endian. The little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 one and is
    // caught by the same test.
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE) ||
        (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) ||
        (at(0) == '<' && at(1) == 0) || (at(0) == 0 && at(1) == '<') ||
        (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<')) {
        return {Encoding::Unicode, {}};
    }
    const std::string declared = DeclaredEncoding(bytes);
    const std::string name = LowerAscii(declared);
    // UTF-8 is XML's default when nothing is declared, and ASCII is a subset of it, so these names
    // share one path.
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" ||
        name == "ascii") {
        return {};
    }
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "latin-1" ||
        name == "l1") {
        return {Encoding::Latin1, declared};
    }
    if (name == "windows-1252" || name == "cp1252") return {Encoding::Windows1252, declared};
    return {Encoding::Unsupported, declared};
}

// windows-1252 to UTF-8: ISO-8859-1 except for 0x80-0x9F, which hold typographic marks.
std::string Windows1252ToUtf8(std::string_view bytes) {
    // Indexed by the byte minus 0x80. Bytes with no character of their own map to FFFD, the
    // replacement character.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        const char16_t cp = u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : u;
        // The size of the code point sets the number of bytes: E9 becomes C3 A9, and 20AC becomes
        // E2 82 AC. Three bytes are enough, as a char16_t taken from the table or from one byte
        // goes no higher.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// An encoding name fit to be quoted in a reason.
std::string ShownName(std::string_view name) {
    // The name is the feed's own text, so one that is long or holds other characters is shown as
    // "?" instead of being copied into the message.
    if (name.size() > 40) return "?";
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok) return "?";
    }
    return std::string(name);
}

}  // namespace

FeedResult ParseAppcast(std::string_view bytes, const AppcastOptions& options) {
    const DetectedEncoding detected = DetectEncoding(bytes);
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    // Holds the windows-1252 text as UTF-8. `bytes` is pointed into it, so it has to stay
    // unchanged until the parser has taken its copy.
    std::string converted;
    switch (detected.encoding) {
        case Encoding::Utf8:
            if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
            if (!IsValidUtf8(bytes)) return FeedFailure("the feed is not valid UTF-8");
            break;
        case Encoding::Unicode:
            encoding = pugi::encoding_auto;
            break;
        case Encoding::Latin1:
            encoding = pugi::encoding_latin1;
            break;
        case Encoding::Windows1252:
            converted = Windows1252ToUtf8(bytes);
            bytes = converted;
            break;
        case Encoding::Unsupported:
            return FeedFailure("the feed's encoding is not supported: " +
                               ShownName(detected.name));
    }
    if (!XmlElementsWithin(bytes, kMaxAppcastElements)) {
        return FeedFailure("the feed has more than " + std::to_string(kMaxAppcastElements) +
                           " elements");
    }
    pugi::xml_document doc;
    // The document type is kept only to be inspected: pugixml never expands declared entities
    // or loads DTDs, and a feed that tries either is hostile or broken.
    const pugi::xml_parse_result parsed = doc.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype, encoding);
    // load_buffer works on its own copy, so this memory can go before the walk. `bytes` may have
    // pointed into it and must not be read from here on.
    converted = std::string();
    if (!parsed) return FeedFailure(std::string("the feed is not XML: ") + parsed.description());
    for (const pugi::xml_node n : doc.children()) {
        if (n.type() != pugi::node_doctype) continue;
        const std::string_view dtd = n.value();
        // A plain text search: these words refuse the feed wherever they stand in the document
        // type, even inside a comment.
        if (dtd.find("ENTITY") != std::string_view::npos ||
            dtd.find("SYSTEM") != std::string_view::npos ||
            dtd.find("PUBLIC") != std::string_view::npos) {
            return FeedFailure("the feed declares entities or an external DTD");
        }
    }
    const pugi::xml_node rss = doc.child("rss");
    const pugi::xml_node channel = rss.child("channel");
    if (!channel) return FeedFailure("the feed is not an RSS channel");

    // pugixml does not resolve namespaces, so elements and attributes are looked up by their full
    // written name, such as "sp:version".
    const std::string p = SparklePrefix(rss) + ":";
    const std::string kVersion = p + "version", kShort = p + "shortVersionString",
                      kChannel = p + "channel", kOs = p + "os", kMin = p + "minimumSystemVersion",
                      kMax = p + "maximumSystemVersion";
    const std::string& system = options.systemVersion;

    std::size_t items = 0;
    // The last two flags matter only while `any` is false; they tell apart the reasons for ending
    // without a candidate.
    bool any = false, notForThisMac = false, otherChannelOrSystem = false;
    Candidate best;
    for (const pugi::xml_node item : channel.children("item")) {
        if (++items > kMaxAppcastItems) {
            return FeedFailure("the feed has more than " + std::to_string(kMaxAppcastItems) +
                               " items");
        }
        if (!Text(item.child(kChannel.c_str())).empty()) {
            otherChannelOrSystem = true;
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
        // An item with no enclosure at all goes on with a null one and may still carry its facts
        // as elements.
        if (hasEnclosure && !enclosure) {
            otherChannelOrSystem = true;
            continue;
        }
        // A null enclosure has no attributes, so the element is read. An attribute that is present
        // wins, even when it is blank.
        auto fact = [&](const std::string& name) {
            if (const pugi::xml_attribute a = enclosure.attribute(name.c_str())) {
                return std::string(TrimSpace(a.value()));
            }
            return Text(item.child(name.c_str()));
        };
        const std::string version = fact(kVersion);
        if (version.empty()) continue;
        std::string shown = fact(kShort);
        // A bad version fails the whole feed, not just its item, and does so before the system
        // bounds are looked at.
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
        // Both bounds are inclusive: a minimum of 14.6 admits 14.6, while a maximum of 13.9 shuts
        // out 14.0.
        if (!system.empty() && ((!minimum.empty() && CompareVersions(system, minimum) < 0) ||
                                (!maximum.empty() && CompareVersions(system, maximum) > 0))) {
            notForThisMac = true;
            continue;
        }
        // Compares `version`, not the shown text. Among equal versions the strict test keeps the
        // one listed first.
        if (!any || CompareVersions(version, best.version) > 0) {
            best = {version, shown};
            any = true;
        }
    }
    if (items == 0) return FeedFailure("the feed has no items");
    // Tested before the other flag, so a feed with a beta and a release for a later system is a
    // failure, not an empty offer.
    if (!any && notForThisMac) {
        return FeedFailure("no item of the feed can be installed on this Mac");
    }
    if (!any && otherChannelOrSystem) return NothingOffered();
    if (!any) return FeedFailure("no item of the feed has a sparkle:version");
    FeedResult r;
    r.ok = true;
    r.version = std::move(best.version);
    r.shown = std::move(best.shown);
    return r;
}

}  // namespace pivra
