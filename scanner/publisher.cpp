/*
 * Turns a bundle identifier into a publisher name for display. ResolvePublisher reads the
 * identifier from the bundle and hands it to PublisherForIdentifier, which lower-cases it, cuts it
 * to its first two components and looks those up in a fixed table. When no row matches,
 * CapitaliseFirst makes a readable name from the second component. The functions keep no state
 * between calls.
 */
#include "scanner/publisher.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "scanner/info_plist.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// Keys are compared for exact equality with lower-cased text, so a key must be lower case and hold
// just two components to match a longer identifier.
constexpr std::pair<std::string_view, std::string_view> kVendors[] = {
    {"com.apple", "Apple, Inc."},
    {"com.microsoft", "Microsoft Corporation"},
    {"com.adobe", "Adobe, Inc."},
    {"com.jetbrains", "JetBrains"},
    {"com.atlassian", "Atlassian"},
    {"com.spotify", "Spotify"},
    {"com.google", "Google"},
    {"org.mozilla", "Mozilla Corporation"},
    {"com.brave", "Brave Software, Inc."},
    {"com.heftone", "Heftone"},
    {"com.dropbox", "Dropbox"},
    {"com.culturedcode", "Cultured Code"},
    {"com.panic", "Panic, Inc."},
    {"com.openemu", "OpenEmu"},
    {"us.zoom", "Zoom"},
    {"com.objective-see", "Objective-See, LLC"},
    {"com.econtechnologies", "Econ Technologies"},
    {"com.codeweavers", "CodeWeavers Inc."},
    {"com.lemkesoft", "Lemkesoft"},
    {"com.flyingmeat", "Flying Meat"},
    {"com.seriflabs", "Serif"},
    {"com.macitbetter", "MacitBetter"},
    {"com.acqualia", "Acqualia Software"},
    {"com.nektony", "Nektony"},
    {"com.omnigroup", "Omnigroup"},
    {"com.barebones", "Bare Bones Software"},
    {"com.mediahuman", "Media Human"},
    {"com.intego", "Intego"},
    {"com.devon-technologies", "DEVONtechnologies, LLC"},
    {"com.manytricks", "Many Tricks"},
    {"com.unity", "Unity"},
    {"com.xojo", "Xojo"},
    {"com.openai", "OpenAI"},
    {"ch.protonvpn", "ProtonVPN AG"},
    {"org.libreoffice", "The Document Foundation"},
    {"com.macpaw", "MacPaw"},
    {"com.tinyspeck", "Slack"},
    {"com.cockos", "Cockos"},
    {"com.jumpcloud", "JumpCloud"},
    {"com.cloudflare", "Cloudlfare"},
    {"com.mothersruin", "Mothers Ruin"},
    {"com.crowdstrike", "Crowdstrike"},
    {"com.ranchero", "Ranchero"},
    {"com.globaldelight", "Global Delight"},
    {"com.okta", "Okta"},
    {"com.raycast", "Raycast Technologies, Inc."},
    {"com.titanium", "Titanium Software"},
    {"com.audacityteam", "Audacity Team"},
    {"org.cryptomator", "Skymatic GmbH"},
    {"com.clevermedia", "Clever Media"},
    {"com.witt-software", "Witt Software"},
    {"com.fantaisiesoftware", "Fantasie Software"},
    {"com.wordweb", "WordWeb"},
    {"com.apphousekitchen", "AppHouseKitchen"},
    {"com.ocenaudio", "Ocen Audio"},
};

// The upper-case partner of the first UTF-16 unit, over the letters LowerUnit knows.
std::string CapitaliseFirst(const std::string& text) {
    // Work on UTF-16 units because a letter such as "ä" takes two bytes in UTF-8, and changing the
    // first byte alone would break it.
    std::u16string units = ToUtf16(text);
    if (units.empty()) return text;
    const char16_t first = units[0];
    auto upper = [first]() -> char16_t {
        if (first >= u'a' && first <= u'z') return static_cast<char16_t>(first - 0x20);
        // LowerUnit gives only the lower-case direction, so the partner is found by trying the
        // units from 0xC0 to 0x52F: for "ä" (0xE4) the search stops at "Ä" (0xC4).
        for (char16_t c = 0xC0; c < 0x530; ++c) {
            if (c != first && LowerUnit(c) == first) return c;
        }
        return first;
    };
    units[0] = upper();
    return ToUtf8(units);
}

}  // namespace

std::string PublisherForIdentifier(std::string_view bundleId) {
    // Tested before lower-casing, so only this exact spelling counts: "unknown" goes on and comes
    // back as "unknown".
    if (bundleId.empty() || bundleId == "Unknown") return "Unknown Developer";
    const std::string low = LowerText(bundleId);
    const bool manyParts = std::count(low.begin(), low.end(), '.') >= 2;
    std::string second;
    std::string prefix = low;
    if (manyParts) {
        // For "org.example.tool" the dots are at 3 and 11, giving second "example" and prefix
        // "org.example"; for "com..tool" second is empty.
        const std::size_t dot1 = low.find('.');
        const std::size_t dot2 = low.find('.', dot1 + 1);
        second = low.substr(dot1 + 1, dot2 - dot1 - 1);
        prefix = low.substr(0, dot2);
    }
    for (const auto& [key, publisher] : kVendors) {
        // Equality over the whole prefix keeps "com.apple2" from matching "com.apple".
        if (prefix == key) return std::string(publisher);
    }
    return manyParts ? CapitaliseFirst(second) : low;
}

std::string ResolvePublisher(const std::string& bundlePath) {
    return PublisherForIdentifier(InfoValue(bundlePath, "CFBundleIdentifier"));
}

}  // namespace pivra
