#include "text/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pivra {
namespace {

// Each list is in the order the Finder shows it.
TEST(NameSortKey, OrdersAsTheFinder) {
    const std::vector<std::vector<std::string>> lists = {
        // Umlauts beside their letter, not after "Z"; in NFC and in NFD alike.
        {"Apfel", "\xC3\x84rger", "Zebra"},
        {"Arger", "A\xCC\x88rger", "Arges"},
        {"Tabby",
         "\xC3\x9C"
         "ber",
         "Uhr", "Zoom"},
        // Accents only decide between names equal otherwise.
        {"Zoom", "Zo\xC3\xB6m"},
        {"resume", "r\xC3\xA9sum\xC3\xA9", "Resumes"},
        // Numbers by value, leading zeros aside.
        {"App 2", "App 9", "App 10", "App 010b", "App 100"},
        {"Xcode", "Xcode 15", "Xcode-beta"},
        // Spelt-out letters.
        {"Strasbourg",
         "Stra\xC3\x9F"
         "e",
         "Strasse2", "Strat"},
        // Punctuation and digits before letters.
        {"1Password", "Alfred"},
    };
    for (const auto& expected : lists) {
        std::vector<std::string> shuffled(expected.rbegin(), expected.rend());
        std::stable_sort(shuffled.begin(), shuffled.end(),
                         [](const std::string& a, const std::string& b) {
                             return NameSortKey(a) < NameSortKey(b);
                         });
        EXPECT_EQ(shuffled, expected);
    }
}

TEST(NameSortKey, EqualAcrossCaseAndNormalisationOnly) {
    EXPECT_EQ(NameSortKey("Caf\xC3\xA9"), NameSortKey("Cafe\xCC\x81"));  // NFC and NFD
    EXPECT_EQ(NameSortKey("Mail"), NameSortKey("mail"));
    EXPECT_NE(NameSortKey("Mail"), NameSortKey("M\xC3\xA4il"));
    EXPECT_NE(NameSortKey("App 1"), NameSortKey("App 01"));
    EXPECT_EQ(NameSortKey(""), NameSortKey(""));
    EXPECT_LT(NameSortKey(""), NameSortKey("A"));
    // Not UTF-8: still a key, and not the key of another name.
    EXPECT_NE(NameSortKey("\xFF"), NameSortKey("A"));
}

}  // namespace
}  // namespace pivra
