#include "text/name_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

TEST(NameFold, SameKeyAcrossCaseAndNormalisation) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Deno", "deno", true},
        {"Caf\xC3\xA9", "Cafe\xCC\x81", true},  // NFC against NFD
        {"CAF\xC3\x89", "cafe\xCC\x81", true},  // and upper case on top
        {"\xC3\x85ngstr\xC3\xB6m", "a\xCC\x8Angstro\xCC\x88m", true},
        {"\xE2\x84\xAB", "\xC3\xA5", true},  // the Angstrom sign is an a with ring
        {"\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", true},  // Hangul by formula
        // Marks of different classes in either order (dot below 220, acute 230).
        {"a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},
        {"\xE1\xBA\xA1\xCC\x81", "a\xCC\x81\xCC\xA3", true},
        // Marks of the same class keep their order.
        {"a\xCC\x81\xCC\x80", "a\xCC\x80\xCC\x81", false},
        {"Cafe", "Caf\xC3\xA9", false},
        {"Deno", "Den0", false},
        {"Stra\xC3\x9F" "e", "Strasse", false},  // simple mapping only, as the volume
        {"\xFF" "Deno", "\xFF" "deno", false},   // not UTF-8: no folding at all
        {"\xFF" "Deno", "\xFF" "Deno", true},
        {"\xF0\x9D\x85\x9E", "\xF0\x9D\x85\x97\xF0\x9D\x85\xA5", true},  // outside the BMP
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldedNameKey(c.a) == FoldedNameKey(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(NameFold, DecompositionIsFullAndOrdered) {
    // U+1E69: s with dot below and dot above, decomposed through U+1E63 (class 220 before 230).
    EXPECT_EQ(CanonicalDecomposition("\xE1\xB9\xA9"), (std::u32string{U's', 0x0323, 0x0307}));
    EXPECT_EQ(CanonicalDecomposition("s\xCC\x87\xCC\xA3"), (std::u32string{U's', 0x0323, 0x0307}));
    EXPECT_EQ(CanonicalDecomposition("\xEA\xB0\x81"), (std::u32string{0x1100, 0x1161, 0x11A8}));
    EXPECT_EQ(CanonicalDecomposition("plain"), std::u32string(U"plain"));
}

}  // namespace
}  // namespace pivra
