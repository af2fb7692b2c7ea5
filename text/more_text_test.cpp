/*
 * Walks the whole MoreText enum and checks that each text is there in both languages, block
 * markers aside.
 */
#include "text/more_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

// A row out of place would give one text under another's name.
TEST(MoreText, EveryIdHasItsOwnRowInBothLanguages) {
    for (int i = 0; i < static_cast<int>(MoreText::kCount); ++i) {
        const auto id = static_cast<MoreText>(i);
        const std::string en = MoreTextFor(id, false);
        const std::string de = MoreTextFor(id, true);
        // The marker of a new block has to join this list, or an empty text for it fails the test.
        const bool marker = id == MoreText::kWindowFirst || id == MoreText::kSignatureFirst ||
                            id == MoreText::kComponentsFirst || id == MoreText::kHtmlFirst ||
                            id == MoreText::kUpdatesFirst;
        if (marker) continue;
        EXPECT_FALSE(en.empty()) << "id " << i;
        EXPECT_FALSE(de.empty()) << "id " << i;
    }
    // One past the last id must give an empty text, not null.
    EXPECT_STREQ(MoreTextFor(MoreText::kCount, false), "");
}

}  // namespace
}  // namespace pivra
