/*
 * Runs CompareScans on records made in memory, and the two writers and TerminalSafe on changes or
 * texts given by hand. The largest test copies one sample record twice, edits either copy and
 * compares the changes, put into one text by Describe, with the wanted ones, so kinds, values and
 * order are checked at once. Small lists made with At cover what needs more than one record:
 * sorting, added and removed apps, repeated paths. The output tests compare whole texts, down to
 * spaces and escapes.
 */
#include "reports/scan_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

// One expected change without its path, which the loop takes from the record under test.
struct Want {
    ChangeKind kind;
    std::string before, after;
};

// One line per change, in the order of the list, so a wrong order fails as well and a failure
// prints everything found. DisplayName and Security are left out; the name has its own check.
std::string Describe(const std::vector<ScanChange>& changes) {
    std::string text;
    for (const auto& c : changes) {
        text += std::string(ChangeKindName(c.Change)) + " " + c.FullPath + " [" + c.Before +
                "] -> [" + c.After + "]\n";
    }
    return text;
}

// Relies on a sample record with the facts the cases take for granted: version 2.1, bundle id
// com.acme.tool, Universal, notarized, sandboxed and with a launch agent. A case that leaves one
// side alone expects these values there.
TEST(CompareScansTest, EveryKindFromOneRecordPair) {
    using Edit = std::function<void(AppFacts&)>;
    struct Case {
        const char* name;
        Edit before, after;
        std::vector<Want> want;
        // The flags are filled in by position, the after side first. To set a later one to false a
        // case must write out those before it: the update case gives true, true, true, false.
        bool agentsAfter = true;
        bool agentsBefore = true;
        // Goes to the after side only; the before side has it in each case, so false means that
        // one scan lacks the fact.
        bool checksBoth = true;
        bool updatesBoth = true;
    };
    auto check = [](const char* t) { return [t](AppFacts& f) { f.SignatureCheck = t; }; };
    auto update = [](const char* status, const char* latest) {
        return [status, latest](AppFacts& f) {
            f.UpdateStatus = status;
            f.LatestVersion = latest;
        };
    };
    auto sig = [](const char* s) { return [s](AppFacts& f) { f.SignatureInfo = s; }; };
    const Edit same = [](AppFacts&) {};
    const Case cases[] = {
        {"identical", same, same, {}},
        {"facts that are not compared",
         same,
         [](AppFacts& f) {
             f.DisplayName = "Renamed";
             f.Size += 1;
             f.LaunchCount += 5;
             f.LastOpened = "2026-01-01 00:00:00";
             f.Description = "new text";
             f.IsCertificateExpired = 1;
             // Architectures is not the compared field; that is Architecture, which has a case of
             // its own below.
             f.Architectures = "arm64";
         },
         {}},
        {"version",
         same,
         [](AppFacts& f) { f.Version = "2.2"; },
         {{ChangeKind::VersionChanged, "2.1", "2.2"}}},
        {"version emptied",
         same,
         [](AppFacts& f) { f.Version.clear(); },
         {{ChangeKind::VersionChanged, "2.1", ""}}},
        {"bundle id",
         same,
         [](AppFacts& f) { f.BundleID = "com.evil.tool"; },
         {{ChangeKind::BundleIDChanged, "com.acme.tool", "com.evil.tool"}}},
        {"signer",
         sig("Developer ID : Acme (AB12)"),
         sig("Developer ID : Other (ZZ99)"),
         {{ChangeKind::SignerChanged, "Developer ID : Acme (AB12)",
           "Developer ID : Other (ZZ99)"}}},
        {"signer differs only in case",
         sig("Software Signing"),
         sig("software signing"),
         {{ChangeKind::SignerChanged, "Software Signing", "software signing"}}},
        {"became not signed",
         sig("Software Signing"),
         sig("Not Signed"),
         {{ChangeKind::BecameUnsigned, "Software Signing", "Not Signed"}}},
        {"became unknown, other case",
         sig("Software Signing"),
         sig("UNSIGNED OR UNKNOWN"),
         {{ChangeKind::BecameUnsigned, "Software Signing", "UNSIGNED OR UNKNOWN"}}},
        {"became signed",
         sig("not signed"),
         sig("Apple Mac OS  Signing"),
         {{ChangeKind::BecameSigned, "not signed", "Apple Mac OS  Signing"}}},
        {"from one unsigned text to the other", sig("Not Signed"), sig("Unsigned or Unknown"), {}},
        // Only the two texts the probe stores are unsigned; a signer's name may hold the word.
        {"a signer named unsigned",
         sig("Not Signed"),
         sig("Developer ID : Unsigned Ltd (X1)"),
         {{ChangeKind::BecameSigned, "Not Signed", "Developer ID : Unsigned Ltd (X1)"}}},
        {"empty text counts as signed",
         sig("Software Signing"),
         sig(""),
         {{ChangeKind::SignerChanged, "Software Signing", ""}}},
        {"notarization lost",
         same,
         [](AppFacts& f) { f.IsNotarized = 0; },
         {{ChangeKind::NotarizationLost, "1", "0"}}},
        {"notarization gained",
         [](AppFacts& f) { f.IsNotarized = 0; },
         same,
         {{ChangeKind::NotarizationGained, "0", "1"}}},
        {"sandbox lost",
         same,
         [](AppFacts& f) { f.IsSandboxed = 0; },
         {{ChangeKind::SandboxLost, "1", "0"}}},
        {"sandbox gained",
         [](AppFacts& f) { f.IsSandboxed = 0; },
         same,
         {{ChangeKind::SandboxGained, "0", "1"}}},
        {"architecture",
         same,
         [](AppFacts& f) { f.Architecture = "Apple Silicon"; },
         {{ChangeKind::ArchitectureChanged, "Universal", "Apple Silicon"}}},
        {"launch agent added",
         [](AppFacts& f) { f.LaunchAgent = 0; },
         same,
         {{ChangeKind::LaunchAgentAdded, "0", "1"}}},
        {"launch agent removed",
         same,
         [](AppFacts& f) { f.LaunchAgent = 0; },
         {{ChangeKind::LaunchAgentRemoved, "1", "0"}}},
        {"launch agent, one side without the key",
         [](AppFacts& f) { f.LaunchAgent = 0; },
         same,
         {},
         false},
        {"launch agent, the baseline without the key",
         [](AppFacts& f) { f.LaunchAgent = 0; },
         same,
         {},
         true,
         false},
        {"a flag byte other than 1 is set", [](AppFacts& f) { f.IsSandboxed = 2; }, same, {}},
        {"signature check",
         check("valid"),
         check("modified"),
         {{ChangeKind::SignatureCheckChanged, "valid", "modified"}}},
        {"signature check, one side without the key",
         check("valid"),
         check("modified"),
         {},
         true,
         true,
         false},
        {"an update appeared",
         update("current", "2.1"),
         update("available", "2.2"),
         {{ChangeKind::UpdateAvailable, "2.1", "2.2"}}},
        {"a newer update while one was waiting",
         update("available", "2.2"),
         update("available", "2.10"),
         {{ChangeKind::UpdateAvailable, "2.2", "2.10"}}},
        {"the same update still waiting", update("available", "2.2"), update("available", "2.2"),
         {}},
        {"the feed went back to an older update", update("available", "2.3"),
         update("available", "2.2"), {}},
        {"available after a failed check", update("failed", ""), update("available", "2.2"), {}},
        {"back to current", update("available", "2.2"), update("current", "2.2"), {}},
        {"an update, one side without the check",
         update("current", "2.1"),
         update("available", "2.2"),
         {},
         true,
         true,
         true,
         false},
        {"several at once, ordered by kind name",
         same,
         [](AppFacts& f) {
             // Set in an order other than the expected one. The names decide: BecameUnsigned,
             // NotarizationLost, SandboxLost, VersionChanged, while Compare finds the version
             // first.
             f.Version = "3.0";
             f.IsNotarized = 0;
             f.SignatureInfo = "Not Signed";
             f.IsSandboxed = 0;
         },
         {{ChangeKind::BecameUnsigned, "Developer ID Application: Acme \"Tools\" Inc. (AB12CD34EF)",
           "Not Signed"},
          {ChangeKind::NotarizationLost, "1", "0"},
          {ChangeKind::SandboxLost, "1", "0"},
          {ChangeKind::VersionChanged, "2.1", "3.0"}}},
    };
    for (const Case& c : cases) {
        AppRecord old = testing::CafeRecord(), now = testing::CafeRecord();
        c.before(old.Facts);
        c.after(now.Facts);
        const RecordList before{old}, after{now};
        // By position after the records: launch agent, components, signature check, update status.
        // Components stay false on both sides, so this test covers neither components nor the
        // update feed, which is compared along with them.
        const ScanComparison result =
            CompareScans({before, c.agentsBefore, false, true, true},
                         {after, c.agentsAfter, false, c.checksBoth, c.updatesBoth});
        // Has to match Describe letter by letter. Either record could give the path, because no
        // case edits it.
        std::string want;
        for (const Want& w : c.want) {
            want += std::string(ChangeKindName(w.kind)) + " " + now.Facts.FullPath + " [" +
                    w.before + "] -> [" + w.after + "]\n";
        }
        EXPECT_EQ(Describe(result.changes), want) << c.name;
        for (const ScanChange& change : result.changes) {
            EXPECT_EQ(change.DisplayName, now.Facts.DisplayName) << c.name;
        }
    }
}

// Only path, name and version vary. The other facts stay at their defaults or at one fixed
// signature, so of the compared facts only the version can differ between two records at one path.
AppRecord At(const std::string& path, const std::string& name, const std::string& version = "1") {
    AppFacts f;
    f.FullPath = path;
    f.DisplayName = name;
    f.Version = version;
    f.SignatureInfo = "Software Signing";
    return MakeRecord(std::move(f));
}

TEST(CompareScansTest, AddedAndRemovedSortedByPathThenKind) {
    // The two lists share Zed, B and a, in different orders, to show that positions do not matter.
    // Zed and B are equal, a goes from 1 to 2, Old is gone and two New are there: four changes.
    const RecordList before{At("/Applications/Zed.app", "Zed"), At("/Applications/B.app", "B"),
                            At("/Applications/Old.app", "Old tool"),
                            At("/Applications/a.app", "a", "1")};
    const RecordList after{At("/Applications/a.app", "a", "2"), At("/Applications/Zed.app", "Zed"),
                           At("/Applications/B.app", "B"), At("/Applications/New.app", "New"),
                           At("/Applications/Apps/New.app", "New too")};
    // Only the launch-agent flag is written out; the others default to false.
    const ScanComparison result = CompareScans({before, false}, {after, false});
    ASSERT_EQ(result.changes.size(), 4u) << Describe(result.changes);
    // Byte order: "Apps/" before "B", capitals before "a".
    EXPECT_EQ(result.changes[0].FullPath, "/Applications/Apps/New.app");
    EXPECT_EQ(result.changes[0].Change, ChangeKind::Added);
    EXPECT_EQ(result.changes[0].DisplayName, "New too");
    EXPECT_EQ(result.changes[1].FullPath, "/Applications/New.app");
    EXPECT_EQ(result.changes[2].FullPath, "/Applications/Old.app");
    EXPECT_EQ(result.changes[2].Change, ChangeKind::Removed);
    EXPECT_EQ(result.changes[2].DisplayName, "Old tool");
    EXPECT_EQ(result.changes[2].Before, "");
    EXPECT_EQ(result.changes[2].After, "");
    EXPECT_EQ(result.changes[3].FullPath, "/Applications/a.app");
    EXPECT_EQ(result.changes[3].Change, ChangeKind::VersionChanged);
    EXPECT_TRUE(result.repeatedBefore.empty());
    EXPECT_TRUE(result.repeatedAfter.empty());

    // Everything new against an empty baseline, everything gone against an empty scan.
    EXPECT_EQ(CompareScans({{}, false}, {after, false}).changes.size(), after.size());
    // The sizes match because no path is repeated in either list; a repeat would give no change of
    // its own.
    EXPECT_EQ(CompareScans({before, false}, {{}, false}).changes.size(), before.size());
}

TEST(CompareScansTest, RepeatedPathTheFirstCounts) {
    // The versions tell which entry counts. By the first ones A is 1 on both sides and so is B, so
    // nothing changed; by the last ones A would go from 7 to 1 and B from 1 to 5.
    const RecordList before{At("/A.app", "A", "1"), At("/B.app", "B"), At("/A.app", "A", "9"),
                            At("/A.app", "A", "7")};
    const RecordList after{At("/A.app", "A", "1"), At("/B.app", "B"), At("/B.app", "B", "5")};
    const ScanComparison result = CompareScans({before, false}, {after, false});
    EXPECT_EQ(Describe(result.changes), "");
    ASSERT_EQ(result.repeatedBefore.size(), 2u);
    EXPECT_EQ(result.repeatedBefore[0].FullPath, "/A.app");
    // The position of the entry that counts; the repeats of A are at 2 and 3.
    EXPECT_EQ(result.repeatedBefore[0].first, 0u);
    EXPECT_EQ(result.repeatedBefore[0].repeat, 2u);
    EXPECT_EQ(result.repeatedBefore[1].repeat, 3u);
    ASSERT_EQ(result.repeatedAfter.size(), 1u);
    EXPECT_EQ(result.repeatedAfter[0].first, 1u);
    EXPECT_EQ(result.repeatedAfter[0].repeat, 2u);
}

TEST(ChangesJsonTest, OneObjectPerLineEscapedWithoutMark) {
    const std::vector<ScanChange> changes = {
        {ChangeKind::Added, "/Applications/Café \"Q\".app", "Café \"Q\"", "", ""},
        {ChangeKind::SignerChanged, "/Applications/X.app", "X\\Y", "A\tB", "line\r\nnext"},
    };
    std::ostringstream out;
    ASSERT_TRUE(WriteChangesJson(out, changes));
    EXPECT_EQ(out.str(),
              "[\n"
              "  {\"Change\": \"Added\", \"FullPath\": \"/Applications/Café \\\"Q\\\".app\", "
              "\"DisplayName\": \"Café \\\"Q\\\"\", \"Before\": \"\", \"After\": \"\"},\n"
              "  {\"Change\": \"SignerChanged\", \"FullPath\": \"/Applications/X.app\", "
              "\"DisplayName\": \"X\\\\Y\", \"Before\": \"A\\u0009B\", \"After\": \"line\\nnext\"}\n"
              "]\n");
    // A real parser confirms that the text is valid JSON and that the tab and the quotes come
    // back.
    const auto doc = nlohmann::json::parse(out.str());
    EXPECT_EQ(doc[1]["Before"], "A\tB");
    EXPECT_EQ(doc[0]["DisplayName"], "Café \"Q\"");

    std::ostringstream empty;
    ASSERT_TRUE(WriteChangesJson(empty, {}));
    EXPECT_EQ(empty.str(), "[]\n");
}

TEST(ChangesTableTest, AlignedRowsSecurityKindsColouredControlsHidden) {
    const std::vector<ScanChange> changes = {
        {ChangeKind::Added, "/Applications/Ünïcode.app", "Ünïcode", "", ""},
        {ChangeKind::NotarizationLost, "/Applications/X.app", "X", "1", "0"},
        {ChangeKind::VersionChanged, "/Applications/\x1b]0;pwned\a.app", "Evil\x1b[2J\u202e",
         "1.0", "1.1"},
    };
    std::ostringstream plain;
    ASSERT_TRUE(WriteChangesTable(plain, changes, false));
    // The columns follow the widest cells: 16 for NotarizationLost, 9 for "Evil?[2J?", 10 for "1.0
    // -> 1.1", each followed by two spaces. So Added is followed by 11 + 2 spaces, and its missing
    // value is filled with 10 + 2. Without highlight the security row has no escapes.
    EXPECT_EQ(plain.str(),
              "Added             Ünïcode                /Applications/Ünïcode.app\n"
              "NotarizationLost  X          1 -> 0      /Applications/X.app\n"
              "VersionChanged    Evil?[2J?  1.0 -> 1.1  /Applications/?]0;pwned?.app\n"
              "3 changes\n");

    std::ostringstream coloured;
    ASSERT_TRUE(WriteChangesTable(coloured, changes, true));
    std::istringstream lines(coloured.str());
    std::string added, lost;
    std::getline(lines, added);
    std::getline(lines, lost);
    // A row without a security change has no escape at all, not even a reset.
    EXPECT_EQ(added.find('\x1b'), std::string::npos);
    EXPECT_EQ(lost.rfind("\x1b[1;31mNotarizationLost", 0), 0u);
    // The last 4 bytes are escape, [, 0 and m. getline has removed the line feed, so the reset
    // comes before it.
    EXPECT_EQ(lost.substr(lost.size() - 4), "\x1b[0m");

    // A name past 40 columns widens only its own row.
    const std::string longName(50, 'L');
    std::ostringstream wide;
    ASSERT_TRUE(WriteChangesTable(wide,
                                  {{ChangeKind::VersionChanged, "/L.app", longName, "1", "2"},
                                   {ChangeKind::VersionChanged, "/S.app", "S", "1", "2"}},
                                  false));
    // The name column stops at 40: S gets 39 spaces and the gap of two, while the 50 letters get
    // the gap alone and push out their own row.
    EXPECT_EQ(wide.str(), "VersionChanged  " + longName + "  1 -> 2  /L.app\n" +
                              "VersionChanged  S" + std::string(39, ' ') + "  1 -> 2  /S.app\n" +
                              "2 changes\n");

    // With only Added or Removed the value column disappears, its gap included. One change takes
    // the singular.
    std::ostringstream one, gone, none;
    WriteChangesTable(one, {changes[0]}, false);
    EXPECT_EQ(one.str(), "Added  Ünïcode  /Applications/Ünïcode.app\n1 change\n");
    WriteChangesTable(gone, {{ChangeKind::Removed, "/Applications/Old.app", "Old", "", ""}}, false);
    EXPECT_EQ(gone.str(), "Removed  Old  /Applications/Old.app\n1 change\n");
    // Highlight is on, yet with no row there is nothing to colour.
    WriteChangesTable(none, {}, true);
    EXPECT_EQ(none.str(), "No changes.\n");
}

TEST(ChangesTableTest, TerminalSafeHidesControlsAndDirectionMarks) {
    // Tests both ends of each hidden range and the neighbours outside: 1F and 20, 7E and 7F, 9F
    // and A0, 2029 and 202A, 202E and 202F, 2065 and 2066, 2069 and 206A. FF never occurs in valid
    // UTF-8 and turns into U+FFFD, which is shown.
    const std::pair<std::string, std::string> cases[] = {
        {"tab\there", "tab?here"},
        {"\x1f \x20 ~", "? \x20 ~"},
        {"del\x7f", "del?"},
        {"c1 \u0080\u009f \u00a0", "c1 ?? \u00a0"},
        {"\u2029\u202a\u202e\u202f", "\u2029??\u202f"},
        {"\u2065\u2066\u2069\u206a", "\u2065??\u206a"},
        {"bad \xff", "bad \uFFFD"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(TerminalSafe(text), shown) << text;
}

TEST(ChangesTableTest, EveryKindItsNameAndColour) {
    struct Case {
        ChangeKind kind;
        const char* name;
        // Expected from the kind alone, since the loop leaves the Security mark of the change at
        // false.
        bool red;
    };
    const Case cases[] = {
        {ChangeKind::Added, "Added", false},
        {ChangeKind::Removed, "Removed", false},
        {ChangeKind::VersionChanged, "VersionChanged", false},
        {ChangeKind::BundleIDChanged, "BundleIDChanged", false},
        {ChangeKind::SignerChanged, "SignerChanged", true},
        {ChangeKind::BecameUnsigned, "BecameUnsigned", true},
        {ChangeKind::BecameSigned, "BecameSigned", false},
        {ChangeKind::NotarizationLost, "NotarizationLost", true},
        {ChangeKind::NotarizationGained, "NotarizationGained", false},
        {ChangeKind::SandboxLost, "SandboxLost", true},
        {ChangeKind::SandboxGained, "SandboxGained", false},
        {ChangeKind::ArchitectureChanged, "ArchitectureChanged", false},
        {ChangeKind::LaunchAgentAdded, "LaunchAgentAdded", true},
        {ChangeKind::LaunchAgentRemoved, "LaunchAgentRemoved", false},
        {ChangeKind::UpdateAvailable, "UpdateAvailable", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ChangeKindName(c.kind), c.name);
        std::ostringstream out;
        ASSERT_TRUE(WriteChangesTable(out, {{c.kind, "/A.app", "A", "0", "1"}}, true));
        // Keeps the row and drops the count line after it.
        const std::string line = out.str().substr(0, out.str().find('\n'));
        // A plain row must start with the name itself, so an escape in front of it fails the case
        // too.
        EXPECT_EQ(line.rfind(std::string(c.red ? "\x1b[1;31m" : "") + c.name, 0), 0u)
            << c.name << ": " << line;
    }
}

}  // namespace
}  // namespace pivra
