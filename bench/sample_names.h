/*
 * Supplies repeatable random draws and the fixed word lists they pick from. One generator holds a
 * single 64-bit state; whole numbers, fractions, yes-or-no chances and list picks each advance it
 * by exactly one step. The result therefore depends on the seed and on the order of the calls, and
 * an added or removed draw shifts everything drawn after it. The lists are compile-time arrays of
 * views into string literals, so nothing is allocated or freed.
 */
#pragma once

// Word lists shared by the corpus generator and the benchmark records, so both look like the
// contents of a real Applications folder.

#include <array>
#include <cstdint>
#include <string_view>

namespace pivra::bench {

// splitmix64: the same sequence on every platform and standard library (the distributions of
// <random> are not specified bit for bit).
class Rng {
  public:
    // Any seed will do, zero included, because Next adds its constant before mixing.
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // The sum wraps modulo 2^64, which is well defined for unsigned types. As the constant is
        // odd, the state passes through all 2^64 values before it repeats; the shifts and
        // multiplications below then scatter neighbouring states.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi] (hi >= lo).
    int64_t Range(int64_t lo, int64_t hi) {
        // Range(3, 7) takes the draw modulo 5, giving 0 to 4, and adds 3. With lo equal to hi the
        // result is lo, yet a draw is still used. With hi = lo - 1 the divisor would be zero,
        // hence the precondition. The modulo favours low values very slightly, which does not show
        // for small spans.
        return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // True with probability `percent` / 100.
    bool Chance(double percent) { return Unit() * 100.0 < percent; }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result is at least 0 and below 1, so Chance(0) is never true and Chance(100) is always true.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Returns a reference into the array, so the array must outlive its use. Entries are equally
    // likely by position, so a value listed twice comes up twice as often. An empty array would
    // divide by zero.
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(Next() % N)];
    }

  private:
    // The whole state of the generator: a copied Rng repeats the same sequence from that point on.
    uint64_t state_;
};

// Both views point at text owned elsewhere, here string literals that live as long as the program.
struct Vendor {
    std::string_view idPrefix;  // reverse-DNS prefix of the bundle identifiers
    std::string_view name;      // shown in copyright lines
};

// Prefixes the publisher table knows.
inline constexpr std::array<Vendor, 16> kKnownVendors = {{
    {"com.apple", "Apple Inc."},
    {"com.microsoft", "Microsoft Corporation"},
    {"com.adobe", "Adobe Inc."},
    {"com.jetbrains", "JetBrains s.r.o."},
    {"com.google", "Google LLC"},
    {"org.mozilla", "Mozilla Corporation"},
    {"com.spotify", "Spotify AB"},
    {"com.panic", "Panic, Inc."},
    {"com.omnigroup", "The Omni Group"},
    {"com.barebones", "Bare Bones Software, Inc."},
    {"us.zoom", "Zoom Video Communications, Inc."},
    {"com.tinyspeck", "Slack Technologies"},
    {"com.culturedcode", "Cultured Code GmbH & Co. KG"},
    {"com.macpaw", "MacPaw Inc."},
    {"org.libreoffice", "The Document Foundation"},
    {"com.openai", "OpenAI"},
}};

// Prefixes it does not know.
inline constexpr std::array<Vendor, 20> kUnknownVendors = {{
    {"com.acme", "Acme Software"},
    {"io.northwind", "Northwind Labs"},
    {"de.lindwurm", "Lindwurm Software GmbH"},
    {"com.bluefjord", "Blue Fjord AS"},
    {"net.quietpixel", "Quiet Pixel"},
    {"com.sakura-soft", "Sakura Soft K.K."},
    {"fr.atelier-lune", "Atelier Lune SARL"},
    {"com.kestrel", "Kestrel Apps Ltd"},
    {"io.tinybyte", "Tinybyte"},
    {"org.opensourcery", "Open Sourcery Project"},
    {"com.rivermint", "Rivermint LLC"},
    {"ch.bergsoft", "Bergsoft AG"},
    {"com.pixelforge", "PixelForge Studio"},
    {"nl.dijkstra", "Dijkstra Software B.V."},
    {"com.yellowcab", "Yellow Cab Games"},
    {"io.hexagon", "Hexagon Tools"},
    {"com.mapleleaf", "Maple Leaf Apps Inc."},
    {"se.nordkap", "Nordkap AB"},
    {"com.orchard", "Orchard Works"},
    {"dev.lattice", "Lattice Dev"},
}};

// The stated size has to follow the entries: too many do not compile, but too few leave empty
// views at the end without an error. Pick uses the size as its modulus, so adding, removing or
// reordering words changes what a given seed yields.
inline constexpr std::array<std::string_view, 48> kNameWords = {
    "Studio",  "Notes",   "Mail",    "Photo",    "Sketch", "Code",  "Terminal", "Music",
    "Player",  "Reader",  "Writer",  "Calendar", "Tasks",  "Vault", "Backup",   "Sync",
    "Cleaner", "Monitor", "Capture", "Scanner",  "Draw",   "Paint", "Flow",     "Mind",
    "Map",     "Chat",    "Meet",    "Cast",     "Stream", "Pixel", "Vector",   "Font",
    "Color",   "Sound",   "Audio",   "Video",    "Clip",   "Timer", "Clock",    "Weather",
    "Finance", "Budget",  "Ledger",  "Books",    "Cards",  "Deck",  "Script",   "Shell"};

// Two of these are not plain ASCII, so size() counts bytes and not letters: "Café" has 5 in UTF-8.
inline constexpr std::array<std::string_view, 32> kNamePrefixes = {
    "Super", "Hyper", "Quick", "Smart",  "Easy",  "Pro",   "Open", "Tiny",
    "Blue",  "Red",   "Deep",  "Bright", "Swift", "Zen",   "Nova", "Polar",
    "Café",  "Über",  "Mono",  "Retro",  "Neo",   "Micro", "Mega", "Cloud",
    "Solar", "Lunar", "Iron",  "Paper",  "Glass", "Night", "Day",  "Prime"};

// Names that a few bundles carry instead, with characters outside ASCII.
inline constexpr std::array<std::string_view, 8> kUnusualNames = {
    "日本語エディタ", "Grüße & Co", "Ça Marche",       "Ελληνικά",
    "Emoji 😀 Board",  "Tab\tName",  "Quote \"Maker\"", "Back\\Slash"};

// Productivity, utilities and developer tools are listed twice on purpose of weight: a pick gives
// each of them 2 times in 20, the others once in 20.
inline constexpr std::array<std::string_view, 20> kCategories = {
    "public.app-category.developer-tools",
    "public.app-category.entertainment",
    "public.app-category.graphics-design",
    "public.app-category.utilities",
    "public.app-category.games",
    "public.app-category.music",
    "public.app-category.productivity",
    "public.app-category.education",
    "public.app-category.finance",
    "public.app-category.healthcare-fitness",
    "public.app-category.lifestyle",
    "public.app-category.news",
    "public.app-category.photography",
    "public.app-category.reference",
    "public.app-category.social-networking",
    "public.app-category.video",
    "public.app-category.productivity",
    "public.app-category.utilities",
    "public.app-category.developer-tools",
    "public.app-category.action-games"};

// Codes take several forms: bare ones, ones with a region after an underscore, a numeric region in
// es_419, and "Base", which is no language but the name macOS gives to shared interface resources.
inline constexpr std::array<std::string_view, 40> kLanguages = {
    "en", "Base",  "de",    "fr", "es", "it", "ja",     "ko",    "zh_CN", "zh_TW",
    "pt", "pt_BR", "pt_PT", "nl", "sv", "da", "fi",     "nb",    "pl",    "ru",
    "uk", "cs",    "sk",    "hu", "ro", "tr", "el",     "he",    "ar",    "th",
    "vi", "id",    "ms",    "hi", "ca", "hr", "es_419", "en_GB", "en_AU", "fr_CA"};

// Versions stay text because they are not decimal numbers: 10.13 is later than 10.2, though
// smaller as a number.
inline constexpr std::array<std::string_view, 12> kMinimumSystems = {
    "10.13", "10.14", "10.15", "11.0", "11.5", "12.0",
    "12.3",  "13.0",  "13.3",  "14.0", "14.4", "15.0"};

}  // namespace pivra::bench
