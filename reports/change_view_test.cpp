/*
 * Checks the path from two record lists to the words on screen: which kind a version change gets,
 * how each change is worded in English and German, whether the severity table is complete and
 * ordered, and how the changes are grouped, filtered and counted. The first tests use small tables
 * of cases; the last one runs a whole comparison through GroupChanges and the functions that read
 * its result. Expected words wrap bundle values in U+2068 and U+2069, the Unicode marks that
 * isolate text direction.
 */
#include "reports/change_view.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

// A value from a bundle as the words show it: isolated from the words around it.
std::string I(const std::string& value) { return "\u2068" + value + "\u2069"; }

// Only the version differs between the two records, so the comparison has to yield exactly one
// change, and its kind shows how the versions were ordered. The bracketed build number counts too:
// 5120 to 512 is a downgrade although both start with 2.0. The twenty-digit case exceeds a 64-bit
// integer, so it fails if the parts are simply parsed into one.
TEST(VersionDowngradedTest, LowerByTheUpdateOrderIsItsOwnKind) {
    const struct {
        const char* before;
        const char* after;
        ChangeKind kind;
    } cases[] = {
        {"2.1", "2.0", ChangeKind::VersionDowngraded},
        {"1.10", "1.9", ChangeKind::VersionDowngraded},  // numbers, not text
        {"1.9", "1.10", ChangeKind::VersionChanged},
        {"1.0", "1.0b2", ChangeKind::VersionDowngraded},  // a pre-release of the same version
        {"1.0b2", "1.0", ChangeKind::VersionChanged},
        {"1.0", "1.0.0", ChangeKind::VersionChanged},  // the same version, written otherwise
        {"", "1.0", ChangeKind::VersionChanged},       // unknown before
        {"1.0", "", ChangeKind::VersionChanged},       // unknown now: not a downgrade
        {"2.0 (5120)", "2.0 (512)", ChangeKind::VersionDowngraded},
        {"99999999999999999999.1", "99999999999999999999.0", ChangeKind::VersionDowngraded},
    };
    for (const auto& c : cases) {
        const RecordList before{testing::RecordOf("A").Path("/A.app").Version(c.before)};
        const RecordList after{testing::RecordOf("A").Path("/A.app").Version(c.after)};
        const auto result = CompareScans({before}, {after});
        // ASSERT rather than EXPECT, because the next line reads changes[0], which must exist.
        ASSERT_EQ(result.changes.size(), 1u) << c.before << " -> " << c.after;
        EXPECT_EQ(result.changes[0].Change, c.kind) << c.before << " -> " << c.after;
    }
}

// The last two values of each change are the old and the new state. An empty old version appears
// as a dash. A signature check that turns to "modified" names only the new state, while "broken"
// shows both. For Electron only the numbers are isolated, as the name moves into the sentence; for
// Sparkle the whole text is.
TEST(ChangeWordsTest, EachKindInBothLanguages) {
    const struct {
        ScanChange change;
        std::string en, de;
    } cases[] = {
        {{ChangeKind::Added, "/A.app", "A", "", ""}, "added", "hinzugef\u00fcgt"},
        {{ChangeKind::Removed, "/A.app", "A", "", ""}, "removed", "entfernt"},
        {{ChangeKind::VersionChanged, "/A.app", "A", "1.2", "1.4"},
         "updated " + I("1.2") + " \u2192 " + I("1.4"),
         "aktualisiert " + I("1.2") + " \u2192 " + I("1.4")},
        {{ChangeKind::VersionDowngraded, "/A.app", "A", "1.4", "1.2"},
         "downgraded " + I("1.4") + " \u2192 " + I("1.2"),
         "auf \u00e4ltere Version " + I("1.4") + " \u2192 " + I("1.2")},
        {{ChangeKind::VersionChanged, "/A.app", "A", "", "1.0"},
         "updated " + I("\u2013") + " \u2192 " + I("1.0"),
         "aktualisiert " + I("\u2013") + " \u2192 " + I("1.0")},
        {{ChangeKind::SignerChanged, "/A.app", "A", "Acme", "Other"}, "signer changed",
         "Signierer ge\u00e4ndert"},
        {{ChangeKind::BecameUnsigned, "/A.app", "A", "Acme", "Not Signed"}, "now unsigned",
         "jetzt nicht signiert"},
        {{ChangeKind::NotarizationLost, "/A.app", "A", "1", "0"}, "notarization lost",
         "Notarisierung verloren"},
        {{ChangeKind::SandboxLost, "/A.app", "A", "1", "0"}, "sandbox lost", "Sandbox verloren"},
        {{ChangeKind::LaunchAgentAdded, "/A.app", "A", "0", "1"}, "new launch agent",
         "neuer Launch-Agent"},
        {{ChangeKind::SignatureCheckChanged, "/A.app", "A", "valid", "modified"},
         "signature now modified", "Signatur jetzt ver\u00e4ndert"},
        {{ChangeKind::SignatureCheckChanged, "/A.app", "A", "valid", "broken"},
         "signature Valid (certificate) \u2192 Broken",
         "Signatur G\u00fcltig (Zertifikat) \u2192 Besch\u00e4digt"},
        {{ChangeKind::ComponentVersionChanged, "/A.app", "A", "Electron Framework 28.0.0",
          "Electron Framework 29.1.0"},
         "new Electron release " + I("28.0.0") + " \u2192 " + I("29.1.0"),
         "neues Electron-Release " + I("28.0.0") + " \u2192 " + I("29.1.0")},
        {{ChangeKind::ComponentVersionChanged, "/A.app", "A", "Sparkle 2.5", "Sparkle 2.6"},
         "component " + I("Sparkle 2.5") + " \u2192 " + I("Sparkle 2.6"),
         "Komponente " + I("Sparkle 2.5") + " \u2192 " + I("Sparkle 2.6")},
        {{ChangeKind::UpdateAvailable, "/A.app", "A", "2.1", "2.2"},
         "update now available (" + I("2.2") + ")",
         "jetzt Update verf\u00fcgbar (" + I("2.2") + ")"},
        // A version that tries to turn the words around is shown harmless and isolated.
        {{ChangeKind::VersionChanged, "/A.app", "A", "1\u202e0", "2\x1b[31m"},
         "updated " + I("1\uFFFD0") + " \u2192 " + I("2\uFFFD[31m"),
         "aktualisiert " + I("1\uFFFD0") + " \u2192 " + I("2\uFFFD[31m")},
    };
    // Each case runs in both languages from the same change, and the kind's name in the failure
    // output tells which table row broke.
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeWords(c.change, false), c.en) << ChangeKindName(c.change.Change);
        EXPECT_EQ(ChangeWords(c.change, true), c.de) << ChangeKindName(c.change.Change);
    }
}

// The order of the table carries meaning: GroupChanges and CountChangeKinds both go by its ranks.
// A new kind needs a table entry with two different titles, and words of its own.
TEST(ChangeKindsTest, EveryKindOnceSecurityFirstWordedInBothLanguages) {
    std::set<ChangeKind> seen;
    bool pastSecurity = false;
    for (const ChangeKindInfo& info : ChangeKindsBySeverity()) {
        // insert() reports false in `second` when the kind was already there, so a duplicate entry
        // fails here.
        EXPECT_TRUE(seen.insert(info.kind).second) << ChangeKindName(info.kind);
        // The flag stays set after the first entry that is not a security kind; a security entry
        // further down then fails the next check.
        if (!info.security) pastSecurity = true;
        EXPECT_FALSE(pastSecurity && info.security) << ChangeKindName(info.kind);
        EXPECT_STRNE(info.titleEn, "");
        EXPECT_STRNE(info.titleDe, "");
        EXPECT_STRNE(info.titleEn, info.titleDe);
        EXPECT_FALSE(ChangeWords({info.kind, "/A.app", "A", "1", "2"}, false).empty());
    }
    // Every kind a comparison can give, up to the last one, is in the table.
    for (int k = 0; k <= static_cast<int>(ChangeKind::UpdateAvailable); ++k) {
        // Counting from 0 relies on the enumerators being consecutive with UpdateAvailable as the
        // last. A kind added after it needs the loop's bound moved.
        EXPECT_TRUE(seen.contains(static_cast<ChangeKind>(k))) << k;
    }
}

// Four apps give four changes. Gone is only in the earlier list, New only in the later one, Same
// is equal in both, and Kept goes from 2.0 to 2.1 while losing its notarization.
TEST(GroupChangesTest, RowsWordedWorstFirstRemovedAppsKeptAsTheyWere) {
    const RecordList before = {
        testing::RecordOf("Gone").Path("/Gone.app").Version("3.0").Signature("Acme"),
        testing::RecordOf("Kept").Path("/Kept.app").Version("2.0").Signature("Acme")
            .With([](AppFacts& f) { f.IsNotarized = 1; }),
        testing::RecordOf("Same").Path("/Same.app").Version("1.0"),
    };
    // The order differs from `before` on purpose of the view check below, which expects the order
    // of this list.
    const RecordList after = {
        testing::RecordOf("Same").Path("/Same.app").Version("1.0"),
        testing::RecordOf("Kept").Path("/Kept.app").Version("2.1").Signature("Acme"),
        testing::RecordOf("New").Path("/New.app").Version("1.0"),
    };
    const AppChanges changes =
        GroupChanges(CompareScans({before}, {after}).changes, before, 86400, false);
    // Three rows for four changes: Kept has two in one row, and Same has none. Stopping here on a
    // mismatch also keeps the at() calls below from throwing.
    ASSERT_EQ(changes.rows.size(), 3u);
    const RowChange& kept = changes.rows.at("/Kept.app");
    // The notarization comes first because it is a security change, even though the version
    // changed too.
    EXPECT_EQ(kept.words, "notarization lost; updated " + I("2.0") + " \u2192 " + I("2.1"));
    EXPECT_TRUE(kept.security);
    EXPECT_FALSE(kept.removed);
    EXPECT_TRUE(changes.rows.at("/Gone.app").removed);
    EXPECT_FALSE(changes.rows.at("/New.app").security);

    ASSERT_EQ(changes.removed.size(), 1u);
    // 3.0 can only come from the earlier list, since the later one has no record of this app.
    EXPECT_EQ(changes.removed[0].Facts.Version, "3.0");
    EXPECT_EQ(changes.removed[0].Facts.SignatureInfo, "Acme");

    // The view: changed apps in list order, then the removed ones.
    std::vector<std::string> shown;
    for (const AppRecord& r : ChangedRecords(after, changes)) shown.push_back(r.Facts.FullPath);
    // Same is left out, Kept and New keep their places from `after`, and Gone follows from the
    // removed list.
    EXPECT_EQ(shown, (std::vector<std::string>{"/Kept.app", "/New.app", "/Gone.app"}));

    const auto counts = CountChangeKinds(changes.changes);
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0].first, ChangeKind::NotarizationLost);
    const auto lines = ChangeSummaryLines(changes, false);
    // One heading plus one line for each of the four kinds.
    ASSERT_EQ(lines.size(), 5u);
    // The expected date is built with the same function, because the local date text of 86400
    // depends on the time zone.
    EXPECT_EQ(lines[0], "Changes since " + ChangesSinceText(86400));
    EXPECT_EQ(lines[1], "Notarization lost: 1");
    EXPECT_EQ(lines[2], "Added: 1");
    EXPECT_EQ(lines[3], "Removed: 1");
    EXPECT_EQ(lines[4], "Updated: 1");
    EXPECT_EQ(ChangeSummaryLines(GroupChanges({}, {}, 0, true), true)[1], "Keine \u00c4nderungen.");
}

}  // namespace
}  // namespace pivra
