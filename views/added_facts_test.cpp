/*
 * Checks that one stored value leads to matching text, severity, sort order, view membership and
 * counts, in both languages. Small builders make records that carry only the facts a test needs,
 * and tables of cases then run through the lookup functions. Many cases also go through
 * FilterIncludes or BuildShownResults, to prove that the general list logic gives the same answer
 * as the functions under test. Missing and unknown values appear beside the normal ones, because
 * their neutral treatment is part of what must hold.
 */
#include "views/added_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "views/list_logic.h"

namespace pivra {
namespace {

// Takes the raw token instead of an enum value, so that empty and unknown tokens can be tested
// too.
AppRecord WithVerdict(std::string token) {
    AppFacts f;
    f.SignatureCheck = std::move(token);
    return MakeRecord(std::move(f));
}

// The insecure flag is set apart from the address and is not derived from it. A test has to pass a
// matching pair, or a mismatched one on purpose, as the flag without a feed in UpdateFeedSecurity.
AppRecord WithComponents(std::string electron, std::string feed = "", bool insecure = false) {
    AppFacts f;
    f.ComponentsScanned = true;
    f.ElectronVersion = std::move(electron);
    f.UpdateFeedURL = std::move(feed);
    f.UpdateFeedInsecure = insecure ? 1 : 0;
    return MakeRecord(std::move(f));
}

// The key texts are a file format: readers of saved scans depend on them, so a renamed key should
// fail here.
TEST(AddedFacts, KeysAreThoseTheScanWritesInFactOrder) {
    const auto facts = AddedFacts();
    ASSERT_EQ(facts.size(), 9u);
    const char* keys[] = {"SignatureCheck", "ElectronVersion",    "ChromiumVersion",
                          "UpdateFeedURL",  "UpdateFeedInsecure", "UpdateStatus",
                          "LatestVersion",  "UpdateSource",       "UpdateFailure"};
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // This equality is what lets AddedFactFor index the table by enum number. Two swapped rows
        // would fail here before they could show wrong titles.
        EXPECT_EQ(static_cast<std::size_t>(facts[i].fact), i);
        EXPECT_STREQ(facts[i].key, keys[i]);
        EXPECT_STRNE(facts[i].titleEn, "");
        EXPECT_STRNE(facts[i].titleDe, "");
    }
    EXPECT_STREQ(AddedFactTitle(AddedFact::SignatureCheck, true), "Signaturprüfung");
}

// Follows each token through text, severity, problem test and view. The last two cases must come
// out alike although one token is empty and the other is unknown.
TEST(AddedFacts, VerdictsInWordsSeverityAndSortRank) {
    struct Case {
        const char* token;
        const char* en;
        const char* de;
        FactSeverity severity;
        bool problem;
    };
    const Case cases[] = {
        {"valid", "Valid (certificate)", "Gültig (Zertifikat)", FactSeverity::Good, false},
        {"valid-adhoc", "Valid (ad hoc)", "Gültig (ad hoc)", FactSeverity::Notice, false},
        {"modified", "Modified", "Verändert", FactSeverity::Problem, true},
        {"broken", "Broken", "Beschädigt", FactSeverity::Problem, true},
        {"untrusted", "Untrusted", "Nicht vertrauenswürdig", FactSeverity::Problem, true},
        {"not-signed", "Not signed", "Nicht signiert", FactSeverity::Notice, false},
        {"not-checked", "Not checked", "Nicht geprüft", FactSeverity::Notice, false},
        // The check did not run, or wrote a token this build does not know.
        {"", "", "", FactSeverity::None, false},
        {"bogus", "", "", FactSeverity::None, false},
    };
    // A set keeps equal texts once, so its final size shows that no two sentences are the same:
    // seven verdicts in two languages give 14. A sentence copied from another row would lower the
    // number.
    std::set<std::string> explanations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const AppRecord r = WithVerdict(c.token);
        EXPECT_EQ(AddedFactText(AddedFact::SignatureCheck, r, false), c.en);
        EXPECT_EQ(AddedFactText(AddedFact::SignatureCheck, r, true), c.de);
        EXPECT_EQ(AddedFactSeverity(AddedFact::SignatureCheck, r), c.severity);
        EXPECT_EQ(IsSignatureProblem(r), c.problem);
        EXPECT_EQ(AddedViewIncludes(FilterView::SignatureProblems, r), c.problem);
        // Goes through the general filter as well, so an added view that is not passed on to
        // AddedViewIncludes would be noticed.
        EXPECT_EQ(FilterIncludes(FilterView::SignatureProblems, r, 0), c.problem);
        if (const auto v = RecordVerdict(r)) {
            explanations.insert(VerdictExplanation(*v, false));
            explanations.insert(VerdictExplanation(*v, true));
        }
    }
    EXPECT_EQ(explanations.size(), 14u);  // each verdict explained, in both languages

    // Ascending sort puts problems first, the unchecked and unknown after the clean.
    const char* order[] = {"",          "modified",    "broken",
                           "untrusted", "not-signed",  "valid-adhoc",
                           "valid",     "not-checked", "bogus"};
    // Starts at 1 because each entry is compared with the one before it. The keys run "", "1" to
    // "7", then "8" for the unknown token, and the strict comparison also fails if two verdicts
    // share a rank.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(AddedFactSortKey(AddedFact::SignatureCheck, WithVerdict(order[i - 1])),
                  AddedFactSortKey(AddedFact::SignatureCheck, WithVerdict(order[i])))
            << order[i - 1] << " before " << order[i];
    }
}

// Sets neither a verdict nor scan results, so a record made here touches only the update facts.
AppRecord WithUpdate(std::string status, std::string latest = "", std::string source = "") {
    AppFacts f;
    f.UpdateStatus = std::move(status);
    f.LatestVersion = std::move(latest);
    f.UpdateSource = std::move(source);
    return MakeRecord(std::move(f));
}

// The counterpart of the verdict test, with one difference: the unknown token appears as text in
// both languages, whereas an unknown verdict gives an empty cell.
TEST(AddedFacts, UpdateStatusInWordsSeverityAndSortRank) {
    struct Case {
        const char* token;
        const char* en;
        const char* de;
        FactSeverity severity;
        bool available;
    };
    const Case cases[] = {
        {"current", "Up to date", "Aktuell", FactSeverity::Good, false},
        {"available", "Update available", "Update verfügbar", FactSeverity::Problem, true},
        {"newer-installed", "Newer than offered", "Neuer als angeboten", FactSeverity::None, false},
        {"no-source", "No update source", "Keine Update-Quelle", FactSeverity::None, false},
        {"failed", "Check failed", "Prüfung fehlgeschlagen", FactSeverity::Notice, false},
        // The check did not run.
        {"", "", "", FactSeverity::None, false},
        // A token this build does not know is shown as it is, never judged.
        {"sideways", "sideways", "sideways", FactSeverity::None, false},
    };
    // Five states in two languages must leave ten different sentences. The empty and unknown
    // tokens add none, since RecordUpdateState gives no state for them.
    std::set<std::string> explanations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // The latest version is filled in so that the check for an unmarked version cell runs on a
        // cell that has a value, even beside an available update.
        const AppRecord r = WithUpdate(c.token, "9.9");
        EXPECT_EQ(AddedFactText(AddedFact::UpdateStatus, r, false), c.en);
        EXPECT_EQ(AddedFactText(AddedFact::UpdateStatus, r, true), c.de);
        EXPECT_EQ(AddedFactSeverity(AddedFact::UpdateStatus, r), c.severity);
        // The status carries the mark; the version beside it does not repeat it.
        EXPECT_EQ(AddedFactSeverity(AddedFact::LatestVersion, r), FactSeverity::None);
        EXPECT_EQ(FilterIncludes(FilterView::UpdatesAvailable, r, 0), c.available);
        if (const auto state = RecordUpdateState(r)) {
            explanations.insert(UpdateStateExplanation(*state, false));
            explanations.insert(UpdateStateExplanation(*state, true));
        }
    }
    EXPECT_EQ(explanations.size(), 10u);  // each status explained, in both languages

    // Ascending sort puts what needs doing first; the unchecked first of all, the unknown last.
    const char* order[] = {"",        "available", "failed",  "newer-installed",
                           "current", "no-source", "sideways"};
    // The expected keys are "", then "1" to "5", then "6" for the unknown token. Neighbours are
    // compared strictly, so two states with the same rank would fail.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(AddedFactSortKey(AddedFact::UpdateStatus, WithUpdate(order[i - 1])),
                  AddedFactSortKey(AddedFact::UpdateStatus, WithUpdate(order[i])))
            << order[i - 1] << " before " << order[i];
    }
}

TEST(AddedFacts, LatestVersionSortsAsAVersionAndSourcesInWords) {
    const char* order[] = {"", "1.9", "1.10", "2.0", "2.0.1", "10.0"};
    // "1.9" before "1.10" and "2.0.1" before "10.0" are the pairs that plain text order would
    // reverse. "2.0" before "2.0.1" checks that a longer version with the same start comes later.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(AddedFactSortKey(AddedFact::LatestVersion, WithUpdate("current", order[i - 1])),
                  AddedFactSortKey(AddedFact::LatestVersion, WithUpdate("current", order[i])))
            << order[i - 1] << " before " << order[i];
    }
    struct Source {
        const char* token;
        const char* text;
    };
    const Source sources[] = {{"sparkle", "Sparkle"},
                              {"electron", "electron-updater"},
                              {"app-store", "App Store"},
                              {"", ""},
                              {"<b>x</b>", "<b>x</b>"}};  // escaping is the writer's job
    // The last case holds markup characters and must come back untouched, since an unknown token
    // is passed through as it is.
    for (const Source& s : sources) {
        EXPECT_EQ(AddedFactText(AddedFact::UpdateSource, WithUpdate("current", "", s.token), true),
                  s.text);
    }
}

TEST(AddedFacts, VersionsSortAsVersions) {
    const char* order[] = {"", "1.2.0", "1.10.0", "9.0.0", "28.0.0-beta.1", "28.0.1", "100.0.0"};
    // The beta stands between 9.0.0 and 28.0.1: its major is compared as a number, and its suffix
    // must not push it behind the later stable release.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(AddedFactSortKey(AddedFact::ElectronVersion, WithComponents(order[i - 1])),
                  AddedFactSortKey(AddedFact::ElectronVersion, WithComponents(order[i])))
            << order[i - 1] << " before " << order[i];
    }
}

// The expected 43 comes from the Electron table, so this number and the cases around it have to be
// moved when a new stable major is added there.
TEST(AddedFacts, OutdatedElectronIsOlderThanTheThreeNewestStableMajors) {
    // The table's newest stable majors are 45, 44 and 43 (46 has only pre-releases).
    EXPECT_EQ(OldestCurrentElectronMajor(), 43);
    struct Case {
        const char* version;
        bool outdated;
    };
    // "42.9.9" and "43.0.0" stand on either side of the limit. "0.37.8" shows that major 0 is a
    // real value and not a missing one. The empty text, "v12" and "unknown" have no leading digit,
    // and "99999999999.0" has too many, so none of these four can be judged and none is outdated.
    const Case cases[] = {
        {"42.9.9", true},   {"43.0.0", false},        {"45.1.0", false}, {"46.0.0-beta.1", false},
        {"0.37.8", true},   {"9.4.4", true},          {"", false},       {"v12", false},
        {"unknown", false}, {"99999999999.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const AppRecord r = WithComponents(c.version);
        EXPECT_EQ(IsOutdatedElectron(r), c.outdated);
        EXPECT_EQ(FilterIncludes(FilterView::OutdatedElectron, r, 0), c.outdated);
        // Compares two yes-or-no answers, so the cell mark has to appear for outdated versions and
        // stay away for the others.
        EXPECT_EQ(AddedFactSeverity(AddedFact::ElectronVersion, r) == FactSeverity::Problem,
                  c.outdated);
    }
    EXPECT_EQ(ElectronMajor("28.1"), 28);
    EXPECT_EQ(ElectronMajor("0.1"), 0);
    // Seven digits are one more than ElectronMajor accepts. The result must be empty, not the
    // first six digits.
    EXPECT_EQ(ElectronMajor("1234567.0"), std::nullopt);
}

// Feeds the address and the flag in separately, which shows that both are needed before a feed
// counts as insecure.
TEST(AddedFacts, UpdateFeedSecurity) {
    struct Case {
        AppRecord r;
        bool insecure;
        const char* text;
        FactSeverity severity;
    };
    const Case cases[] = {
        {WithComponents("", "http://up.example/feed.xml", true), true, "Not encrypted (http)",
         FactSeverity::Problem},
        {WithComponents("", "https://up.example/feed.xml", false), false, "Encrypted (https)",
         FactSeverity::Good},
        {WithComponents("", "", false), false, "", FactSeverity::None},
        // A flag without a feed (a hand-made file) marks nothing.
        {WithComponents("", "", true), false, "", FactSeverity::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.Facts.UpdateFeedURL);
        EXPECT_EQ(HasInsecureFeed(c.r), c.insecure);
        EXPECT_EQ(FilterIncludes(FilterView::InsecureFeeds, c.r, 0), c.insecure);
        EXPECT_EQ(AddedFactText(AddedFact::UpdateFeedInsecure, c.r, false), c.text);
        EXPECT_EQ(AddedFactSeverity(AddedFact::UpdateFeedInsecure, c.r), c.severity);
        // The address cell is compared only with Problem, because an encrypted feed leaves it
        // unmarked while the connection cell above is Good.
        EXPECT_EQ(AddedFactSeverity(AddedFact::UpdateFeedURL, c.r) == FactSeverity::Problem,
                  c.insecure);
        EXPECT_EQ(AddedFactText(AddedFact::UpdateFeedURL, c.r, true), c.r.Facts.UpdateFeedURL);
    }
    // The loop reads the connection text in English only, so the German wording is checked here on
    // the http case.
    EXPECT_EQ(AddedFactText(AddedFact::UpdateFeedInsecure, cases[0].r, true),
              "Unverschlüsselt (http)");
}

// Separates three situations: nothing was run, a probe ran and found nothing, and a value was
// found. Only the last may bring up a column, so the first two lists must give the same answers.
TEST(AddedFacts, DataExistsOnlyWhereTheCheckOrProbeRan) {
    const RecordList plain = {MakeRecord({}), MakeRecord({})};
    RecordList probed = plain;
    probed.push_back(WithComponents(""));  // probed, nothing found
    RecordList checked = plain;
    checked.push_back(WithVerdict("valid"));
    RecordList electron = plain;
    electron.push_back(WithComponents("30.0.0", "https://x.example/f"));

    // Runs over the whole table, so a fact added later is covered without a change here.
    // UpdateFeedInsecure is the delicate one: its flag is a number, and only the missing address
    // keeps it from counting as data.
    for (const AddedFactInfo& info : AddedFacts()) {
        EXPECT_FALSE(AddedFactHasData(info.fact, plain)) << info.key;
        EXPECT_FALSE(AddedFactHasData(info.fact, probed)) << info.key;
    }
    EXPECT_TRUE(AddedFactHasData(AddedFact::SignatureCheck, checked));
    EXPECT_FALSE(AddedFactHasData(AddedFact::ElectronVersion, checked));
    EXPECT_TRUE(AddedFactHasData(AddedFact::ElectronVersion, electron));
    EXPECT_TRUE(AddedFactHasData(AddedFact::UpdateFeedURL, electron));
    // A stored Electron version does not bring up the Chromium column, which needs a value of its
    // own.
    EXPECT_FALSE(AddedFactHasData(AddedFact::ChromiumVersion, electron));

    for (FilterView view : kAddedViews) EXPECT_FALSE(AddedViewHasData(view, plain));
    EXPECT_TRUE(AddedViewHasData(FilterView::SignatureProblems, checked));
    EXPECT_FALSE(AddedViewHasData(FilterView::OutdatedElectron, checked));
    // Probed but nothing found: no Electron, no feed to judge.
    EXPECT_FALSE(AddedViewHasData(FilterView::OutdatedElectron, probed));
    EXPECT_FALSE(AddedViewHasData(FilterView::InsecureFeeds, probed));
    EXPECT_TRUE(AddedViewHasData(FilterView::OutdatedElectron, electron));
    EXPECT_TRUE(AddedViewHasData(FilterView::InsecureFeeds, electron));
    // The update view exists once the check ran, even when nothing is out of date.
    RecordList updated = plain;
    // The no-source status is chosen because it offers no update and no latest version. The view
    // must still have data, while the LatestVersion column stays away.
    updated.push_back(WithUpdate("no-source"));
    EXPECT_TRUE(AddedViewHasData(FilterView::UpdatesAvailable, updated));
    EXPECT_FALSE(AddedViewHasData(FilterView::UpdatesAvailable, electron));
    EXPECT_FALSE(AddedFactHasData(AddedFact::LatestVersion, updated));
}

// Checks each added view for a complete row in kViews, so a view put into kAddedViews without its
// row fails here.
TEST(AddedFacts, ViewsFollowTheSixteenAndNameTheirFact) {
    for (FilterView view : kAddedViews) {
        // The added views must have higher numbers than FilterView::Electron, so the numbers of
        // the earlier views stay as they are.
        EXPECT_GT(static_cast<int>(view), static_cast<int>(FilterView::Electron));
        EXPECT_TRUE(IsAddedView(view));
        EXPECT_STRNE(AddedViewTitle(view, false), "");
        // Comparing the two languages catches an English title left in the German column, which a
        // test for empty text would miss.
        EXPECT_STRNE(AddedViewTitle(view, true), AddedViewTitle(view, false));
        EXPECT_STRNE(AddedViewExplanation(view, true), "");
        ASSERT_TRUE(AddedViewFact(view).has_value());
    }
    EXPECT_STREQ(AddedViewTitle(FilterView::SignatureProblems, false), "Signature Problems");
    EXPECT_STREQ(AddedViewTitle(FilterView::InsecureFeeds, true), "Unsichere Update-Feeds");
    EXPECT_STREQ(AddedViewTitle(FilterView::UpdatesAvailable, true), "Updates verfügbar");
    // The first three views are the ones offered regardless of the update check, so the entry at
    // index 2 must be InsecureFeeds and UpdatesAvailable must follow it.
    EXPECT_EQ(kAddedViews[kAlwaysAddedViews - 1], FilterView::InsecureFeeds);
    EXPECT_FALSE(IsAddedView(FilterView::Electron));
    EXPECT_STREQ(AddedViewTitle(FilterView::Electron, false), "");
    // The record would be included by SignatureProblems, so the false result comes from the view
    // alone: AddedViewIncludes answers only for the added views, even where the other view is All.
    EXPECT_FALSE(AddedViewIncludes(FilterView::All, WithVerdict("modified")));
}

TEST(AddedFacts, CountsAgreeWithTheViews) {
    // Each group adds cases that must not be counted: "valid" and "not-signed" beside the two
    // signature problems, 45.0.0 over https beside 12.0.0 over http, a record without facts, and
    // two update states that offer nothing new.
    const RecordList records = {
        WithVerdict("modified"),
        WithVerdict("valid"),
        WithVerdict("untrusted"),
        WithVerdict("not-signed"),
        WithComponents("12.0.0", "http://a.example/", true),
        WithComponents("45.0.0", "https://b.example/"),
        MakeRecord({}),
        WithUpdate("available", "2.0"),
        WithUpdate("current", "1.0"),
        WithUpdate("failed"),
    };
    const AddedFactCounts c = CountAddedFacts(records);
    EXPECT_EQ(c.Total, 10);
    // All three update records count as checked, the failed one included, because any stored
    // status is enough.
    EXPECT_EQ(c.UpdatesChecked, 3);
    EXPECT_EQ(c.UpdateStates[static_cast<std::size_t>(UpdateState::Failed)], 1);
    EXPECT_EQ(c.SignatureChecked, 4);
    EXPECT_EQ(c.Verdicts[static_cast<std::size_t>(SignatureCheck::Modified)], 1);
    EXPECT_EQ(c.Verdicts[static_cast<std::size_t>(SignatureCheck::NotSigned)], 1);
    EXPECT_EQ(c.ComponentsScanned, 2);
    EXPECT_EQ(c.Electron, 2);
    EXPECT_EQ(c.UpdateFeeds, 2);
    // Measures a view by the length of the list it would show. Comparing that with the count ties
    // CountAddedFacts to the list logic, so a change to just one of them fails below.
    const auto shown = [&records](FilterView view) {
        return static_cast<int64_t>(BuildShownResults(records, view, 0).size());
    };
    // The two are "modified" and "untrusted". "not-signed" has severity Notice, so it raises
    // SignatureChecked but not this count.
    EXPECT_EQ(c.SignatureProblems, 2);
    EXPECT_EQ(shown(FilterView::SignatureProblems), c.SignatureProblems);
    // Major 12 is below the limit of 43 and 45 is not, so one of the two Electron records counts.
    EXPECT_EQ(c.OutdatedElectron, 1);
    EXPECT_EQ(shown(FilterView::OutdatedElectron), c.OutdatedElectron);
    EXPECT_EQ(c.InsecureFeeds, 1);
    EXPECT_EQ(shown(FilterView::InsecureFeeds), c.InsecureFeeds);
    EXPECT_EQ(c.UpdatesAvailable, 1);
    EXPECT_EQ(shown(FilterView::UpdatesAvailable), c.UpdatesAvailable);
}

}  // namespace
}  // namespace pivra
