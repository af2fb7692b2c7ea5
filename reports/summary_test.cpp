/*
 * Pins the summary's counting rules, its percentage format and the exact bytes of the window text
 * and the CSV. Most tests run one chain: sample records go through CountSummary, and the counts go
 * to BuildSummaryText or WriteSummaryCsv, so a wrong count also shows up as a wrong line. The
 * added facts take a second path through CountAddedFacts, and their lines must follow the usual
 * ones without changing them. The launch agents option has to be passed alike to the counting and
 * to the writing call.
 */
#include "reports/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <sstream>
#include <vector>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::CafeRecord;
using testing::IntelHelperRecord;
using testing::NotizenRecord;

// Three records make each nonzero share 33.3%, 66.7% or 100.0%. The text tests expect 2 signed, 2
// expired and 1 valid, so the unsigned app is one of the expired ones. Changing a factory record
// shifts the literals in several tests below.
RecordList ThreeApps() {
    return {CafeRecord(), NotizenRecord(), IntelHelperRecord()};
}

// SummaryCounts has no operator==, and a vector gives both a comparison and a readable failure.
// The order is that of the struct, so a mismatch at index 10 is Electron. A field added to the
// struct must be added here too, or no test using this helper notices it.
std::vector<int64_t> AsVector(const SummaryCounts& c) {
    return {c.Total,
            c.MacAppStore,
            c.Unsigned,
            c.Signed,
            c.Sandboxed,
            c.Microphone,
            c.Camera,
            c.Location,
            c.CatalystIOS,
            c.AppleScript,
            c.Electron,
            c.LaunchAgents,
            c.IntelOnly,
            c.SiliconOnly,
            c.Universal,
            c.Desktop,
            c.MenuBar,
            c.Background,
            c.ExpiredCertificates,
            c.ValidCertificates};
}

// One record changed from a neutral baseline (signed, valid, unknown architecture and type)
// and the counts that must move.
struct CountCase {
    const char* name;
    // Edits the facts of the neutral record.
    std::function<void(AppFacts&)> change;
    bool launchAgentsOn;
    // Edits the expected counts, which start with Total, Signed and ValidCertificates at 1; a case
    // that makes the app unsigned must therefore set the last two back to 0.
    std::function<void(SummaryCounts&)> expect;
};

// All twenty counts are compared for each row, so a row proves both that its own figure moves and
// that no other does. The rows that change nothing mark the limits of the text matches, such as a
// trailing blank or another letter case.
TEST(CountSummaryTest, EachRuleOnOneRecord) {
    const std::vector<CountCase> cases = {
        {"baseline", [](AppFacts&) {}, false, [](SummaryCounts&) {}},
        {"not signed", [](AppFacts& f) { f.SignatureInfo = "Not Signed"; }, false,
         [](SummaryCounts& c) { c.Signed = 0, c.ValidCertificates = 0, c.Unsigned = 1; }},
        {"NOT SIGNED any case", [](AppFacts& f) { f.SignatureInfo = "NOT SIGNED"; }, false,
         [](SummaryCounts& c) { c.Signed = 0, c.ValidCertificates = 0, c.Unsigned = 1; }},
        {"unsigned anywhere", [](AppFacts& f) { f.SignatureInfo = "Unsigned or Unknown"; }, false,
         [](SummaryCounts& c) { c.Signed = 0, c.ValidCertificates = 0, c.Unsigned = 1; }},
        {"not signed plus blank is signed", [](AppFacts& f) { f.SignatureInfo = "Not Signed "; },
         false, [](SummaryCounts&) {}},
        {"expired signed", [](AppFacts& f) { f.IsCertificateExpired = 1; }, false,
         [](SummaryCounts& c) { c.ValidCertificates = 0, c.ExpiredCertificates = 1; }},
        {"expired unsigned",
         [](AppFacts& f) { f.IsCertificateExpired = 1, f.SignatureInfo = "Not Signed"; }, false,
         [](SummaryCounts& c) {
             // The expired count ignores the signature, while the valid count needs one. This
             // record gives 1 expired and 0 signed, so expired plus valid need not add up to
             // Signed.
             c.Signed = 0, c.ValidCertificates = 0, c.Unsigned = 1, c.ExpiredCertificates = 1;
         }},
        {"app store", [](AppFacts& f) { f.IsFromMacAppStore = 1; }, false,
         [](SummaryCounts& c) { c.MacAppStore = 1; }},
        {"sandbox and permissions",
         [](AppFacts& f) { f.IsSandboxed = 1, f.uses_camera = 1, f.uses_microphone = 1; }, false,
         [](SummaryCounts& c) { c.Sandboxed = 1, c.Camera = 1, c.Microphone = 1; }},
        {"location", [](AppFacts& f) { f.uses_location = 1; }, false,
         [](SummaryCounts& c) { c.Location = 1; }},
        {"yes words any case",
         [](AppFacts& f) { f.IsCatalystOrIOSApp = "JA", f.AppleScript = "yes"; }, false,
         [](SummaryCounts& c) { c.CatalystIOS = 1, c.AppleScript = 1; }},
        {"no, nein, 1 and a trailing blank are not yes",
         [](AppFacts& f) { f.IsCatalystOrIOSApp = "Yes ", f.AppleScript = "1"; }, false,
         [](SummaryCounts&) {}},
        {"electron", [](AppFacts& f) { f.IsElectronApp = 1; }, false,
         [](SummaryCounts& c) { c.Electron = 1; }},
        {"launch agent, option off", [](AppFacts& f) { f.LaunchAgent = 1; }, false,
         [](SummaryCounts&) {}},
        {"launch agent, option on", [](AppFacts& f) { f.LaunchAgent = 1; }, true,
         [](SummaryCounts& c) { c.LaunchAgents = 1; }},
        {"intel", [](AppFacts& f) { f.Architecture = "Intel"; }, false,
         [](SummaryCounts& c) { c.IntelOnly = 1; }},
        {"intel lower case counts nowhere", [](AppFacts& f) { f.Architecture = "intel"; }, false,
         [](SummaryCounts&) {}},
        {"apple silicon", [](AppFacts& f) { f.Architecture = "Apple Silicon"; }, false,
         [](SummaryCounts& c) { c.SiliconOnly = 1; }},
        {"universal", [](AppFacts& f) { f.Architecture = "Universal"; }, false,
         [](SummaryCounts& c) { c.Universal = 1; }},
        {"desktop", [](AppFacts& f) { f.AppTypeCode = 0; }, false,
         [](SummaryCounts& c) { c.Desktop = 1; }},
        {"menu bar", [](AppFacts& f) { f.AppTypeCode = 1; }, false,
         [](SummaryCounts& c) { c.MenuBar = 1; }},
        {"background", [](AppFacts& f) { f.AppTypeCode = 2; }, false,
         [](SummaryCounts& c) { c.Background = 1; }},
        {"type -1 counts nowhere", [](AppFacts& f) { f.AppTypeCode = -1; }, false,
         [](SummaryCounts&) {}},
    };
    for (const CountCase& tc : cases) {
        // The type code has to be set away from its default: AppFacts starts at 0, which counts as
        // Desktop. Code 9 belongs to no counted type, and "Unknown" to no counted architecture.
        const AppRecord r = testing::RecordOf()
                                .Signature("Developer ID Application: Someone")
                                .Arch("Unknown")
                                .TypeCode(9)
                                .With(tc.change);
        SummaryCounts want;
        want.Total = 1, want.Signed = 1, want.ValidCertificates = 1;
        // Runs after the baseline is set, because the cases overwrite some of its values with 0.
        tc.expect(want);
        EXPECT_EQ(AsVector(CountSummary({r}, tc.launchAgentsOn)), AsVector(want)) << tc.name;
    }
}

// The option is on here, so LaunchAgents too must be 0 because there are no records and not
// because it was left out.
TEST(CountSummaryTest, NoRecordsCountsNothing) {
    EXPECT_EQ(AsVector(CountSummary({}, true)), AsVector(SummaryCounts{}));
}

// A total of 0 gives the short "0%" whatever the count, even for 5 of 0, while 0 of 3 keeps its
// decimal as "0.0%". 1 of 2000 is 0.05%, right at the rounding edge, and must read "0.1%".
TEST(ShareTextTest, OneDecimalWithPoint) {
    const struct {
        int64_t count, total;
        const char* want;
    } cases[] = {{1, 3, "33.3%"}, {2, 3, "66.7%"},  {3, 3, "100.0%"}, {0, 3, "0.0%"},
                 {0, 0, "0%"},    {5, 0, "0%"},     {6, 154, "3.9%"}, {148, 154, "96.1%"},
                 {1, 8, "12.5%"}, {1, 2000, "0.1%"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShareText(c.count, c.total), c.want) << c.count << "/" << c.total;
}

TEST(ShareTextTest, PointEvenUnderACommaLocale) {
    // Copied into a string because the next setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
    const std::string share = ShareText(1, 3);
    // The locale belongs to the whole process, so it is put back before the check and later tests
    // never run with decimal commas.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(share, "33.3%");
}

// The text has no final break, hence the 1 added: 17 line feeds make 18 lines. The "\n\r" between
// groups counts as one break, so the empty line it shows as is not counted.
std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// With the option off the two certificate lines are present, as plain counts without a share, and
// Electron stands before Background.
TEST(SummaryTextTest, OptionOffHasEighteenLines) {
    const std::string text =
        BuildSummaryText(CountSummary(ThreeApps(), false), UiText::English(), false);
    EXPECT_EQ(text,
              "Total User Installed Apps Scanned: 3\n\r"
              "Total Apps from the Mac App Store: 1 (33.3%)\n"
              "Total Catalyst/iOS Apps: 1 (33.3%)\n"
              "Total AppleScript Enabled Apps: 2 (66.7%)\n\r"
              "Total Signed Apps: 2 (66.7%), Total Unsigned Apps: 1 (33.3%)\n"
              "Total Apps with Expired Certificates: 2\n"
              "Total Apps With Valid Certificates: 1\n"
              "Total Sandboxed Apps: 2 (66.7%)\n"
              "Total Apps with Microphone Permissions: 2 (66.7%)\n"
              "Total Apps with Camera Permissions: 2 (66.7%)\n"
              "Total Apps that with Location Services Permissions: 1 (33.3%)\n\r"
              "Total Universal Apps: 1 (33.3%)\n"
              "Total Intel-only Apps: 1 (33.3%)\n"
              "Total Apple Silicon-only Apps: 1 (33.3%)\n\r"
              "Total Desktop Apps: 1 (33.3%)\n"
              "Total Menu Bar Apps: 1 (33.3%)\n"
              "Total Electron Apps: 1 (33.3%)\n"
              "Total Background Service Apps: 1 (33.3%)");
    EXPECT_EQ(LineCount(text), 18u);
}

// Turning the option on removes the two certificate lines and adds one for launch agents, so 18
// becomes 17. Electron also moves behind Background, which a test of the line count alone would
// miss.
TEST(SummaryTextTest, OptionOnHasSeventeenLinesEndingWithLaunchAgents) {
    const std::string text =
        BuildSummaryText(CountSummary(ThreeApps(), true), UiText::English(), true);
    EXPECT_EQ(text,
              "Total User Installed Apps Scanned: 3\n\r"
              "Total Apps from the Mac App Store: 1 (33.3%)\n"
              "Total Catalyst/iOS Apps: 1 (33.3%)\n"
              "Total AppleScript Enabled Apps: 2 (66.7%)\n\r"
              "Total Signed Apps: 2 (66.7%), Total Unsigned Apps: 1 (33.3%)\n"
              "Total Sandboxed Apps: 2 (66.7%)\n"
              "Total Apps with Microphone Permissions: 2 (66.7%)\n"
              "Total Apps with Camera Permissions: 2 (66.7%)\n"
              "Total Apps that with Location Services Permissions: 1 (33.3%)\n\r"
              "Total Universal Apps: 1 (33.3%)\n"
              "Total Intel-only Apps: 1 (33.3%)\n"
              "Total Apple Silicon-only Apps: 1 (33.3%)\n\r"
              "Total Desktop Apps: 1 (33.3%)\n"
              "Total Menu Bar Apps: 1 (33.3%)\n"
              "Total Background Service Apps: 1 (33.3%)\n"
              "Total Electron Apps: 1 (33.3%)\n"
              "Total Apps With Launch Agents/Daemons: 2 (66.7%)");
    EXPECT_EQ(LineCount(text), 17u);
}

TEST(SummaryTextTest, NoRecordsReadsZeroPercentEverywhere) {
    const std::string text = BuildSummaryText(CountSummary({}, true), UiText::English(), true);
    // "(0.0%)" would mean a zero count over a real total. Its absence covers every line, while the
    // finds below pick a few to show that "(0%)" stands there instead.
    EXPECT_EQ(text.find("(0.0%)"), std::string::npos);
    EXPECT_NE(text.find("Total Electron Apps: 0 (0%)\n"), std::string::npos);
    EXPECT_NE(text.find("Total Apps With Launch Agents/Daemons: 0 (0%)"), std::string::npos);
    EXPECT_NE(text.find("Total Signed Apps: 0 (0%), Total Unsigned Apps: 0 (0%)\n"),
              std::string::npos);
}

// Labels are taken from the text table by index, so rewording a translation does not break this
// test, but moving an entry or changing the order of lines does.
TEST(SummaryTextTest, GermanLabelsKeepNumbersAndShares) {
    const UiText de = UiText::German();
    const std::string text = BuildSummaryText(CountSummary(ThreeApps(), false), de, false);
    // German decimals, the sign apart but on the same line.
    const std::string start = de[42] + "3\n\r" + de[43] + "1 (33,3\u00A0%)\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_NE(text.find(de[46] + "2 (66,7\u00A0%), " + de[47] + "1 (33,3\u00A0%)\n"),
              std::string::npos);
    // The leading break makes the label start its own line, and comparing at the very end shows
    // that nothing follows the share.
    const std::string end = "\n" + de[59] + "1 (33,3\u00A0%)";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // The English labels all contain this word, so one left untranslated would be found here.
    EXPECT_EQ(text.find("Total"), std::string::npos);
}

// Labels are quoted and numbers are bare; the decimal point keeps a share from splitting into two
// columns. The certificate counts have no line in the CSV, and LaunchAgents comes last, only with
// the option on.
TEST(SummaryCsvTest, ThreeAppsOptionOnExactBytes) {
    std::ostringstream out;
    ASSERT_TRUE(WriteSummaryCsv(out, CountSummary(ThreeApps(), true), true));
    EXPECT_EQ(out.str(),
              "Metric,Count,Percentage\n"
              "\"Total Apps\",3,100.0%\n"
              "\"Mac App Store\",1,33.3%\n"
              "\"Signed\",2,66.7%\n"
              "\"Unsigned\",1,33.3%\n"
              "\"Sandboxed\",2,66.7%\n"
              "\"Uses Microphone\",2,66.7%\n"
              "\"Uses Camera\",2,66.7%\n"
              "\"Uses Location\",1,33.3%\n"
              "\"Catalyst/iOS Apps\",1,33.3%\n"
              "\"Electron Apps\",1,33.3%\n"
              "\"AppleScript Enabled\",2,66.7%\n"
              "\"Intel-only\",1,33.3%\n"
              "\"Apple Silicon-only\",1,33.3%\n"
              "\"Universal Binaries\",1,33.3%\n"
              "\"Desktop Apps\",1,33.3%\n"
              "\"Menu Bar Apps\",1,33.3%\n"
              "\"Background Services\",1,33.3%\n"
              "\"LaunchAgents\",2,66.7%\n");
}

// Unlike LineCount, this yields no extra entry for a final break, since getline stops at the end
// of the stream. A missing final break goes unnoticed here and needs its own check.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SummaryCsvTest, HundredFiftyFourAppsSixUnsigned) {
    RecordList apps(154, CafeRecord());
    // Marks indexes 0, 20, 40, 60, 80 and 100, all within the 154, leaving 148 signed apps.
    for (int i = 0; i < 6; ++i)
        apps[static_cast<std::size_t>(i * 20)].Facts.SignatureInfo = "Not Signed";

    std::ostringstream off;
    ASSERT_TRUE(WriteSummaryCsv(off, CountSummary(apps, false), false));
    const auto lines = Lines(off.str());
    // The header plus 17 metrics. The header is lines[0], so the first metric is lines[1].
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(off.str().back(), '\n');
    EXPECT_EQ(lines[1], "\"Total Apps\",154,100.0%");
    EXPECT_EQ(lines[3], "\"Signed\",148,96.1%");
    EXPECT_EQ(lines[4], "\"Unsigned\",6,3.9%");
    // A zero count with 154 apps keeps its decimal, unlike the "0%" of an empty scan.
    EXPECT_EQ(lines[17], "\"Background Services\",0,0.0%");

    std::ostringstream on;
    ASSERT_TRUE(WriteSummaryCsv(on, CountSummary(apps, true), true));
    const auto onLines = Lines(on.str());
    ASSERT_EQ(onLines.size(), 19u);
    EXPECT_EQ(onLines[18], "\"LaunchAgents\",154,100.0%");
}

// The added facts' lines: absent where no app has their fact, so the text and the CSV stay as
// they were; each on its own.
TEST(AddedSummaryTest, LinesOnlyWhereTheDataExists) {
    // These two leave ComponentsScanned false, so records made from them can only bring signature
    // lines.
    AppFacts modified;
    modified.SignatureCheck = "modified";
    AppFacts clean;
    clean.SignatureCheck = "valid";
    AppFacts oldElectron;
    oldElectron.ComponentsScanned = true;
    oldElectron.ElectronVersion = "12.0.0";
    oldElectron.UpdateFeedURL = "http://feed.example/app.xml";
    // Set by hand to match the plain http address, because MakeRecord copies the facts and derives
    // nothing from them.
    oldElectron.UpdateFeedInsecure = 1;
    // Probed with nothing found: such an app brings no line of its own but still belongs to the
    // total, as in 1 of 2 giving 50.0%.
    AppFacts probed;
    probed.ComponentsScanned = true;
    AppFacts current = probed;
    current.ElectronVersion = "45.0.0";
    current.UpdateFeedURL = "https://feed.example/app.xml";

    AppFacts checkedElectron = current;
    // With the stored flag set, the closing note about apps recognised by their framework alone
    // must not appear; oldElectron leaves it 0 and gets the note.
    checkedElectron.IsElectronApp = 1;
    checkedElectron.SignatureCheck = "valid";
    struct Case {
        const char* name;
        RecordList records;
        bool german;
        bool stopped;
        std::string text;
        std::vector<std::string> csvTail;  // lines after the usual ones
    };
    // A zero is printed once some app has the fact, which tells "none found" from "not looked at".
    // When 2 of 4 apps were checked and 1 is modified, the window text gives 50.0% of the checked
    // apps, while the CSV gives 25.0% of all four. The note on Electron detection and the word
    // "(stopped)" are expected in the text only.
    const Case cases[] = {
        {"neither ran", ThreeApps(), false, false, "", {}},
        {"check only",
         {MakeRecord(modified), MakeRecord(clean), MakeRecord(clean)},
         false,
         false,
         "\n\rSignature Problems: 1 (33.3%)",
         {"\"Signature Problems\",1,33.3%"}},
        // Electron apps by their framework alone (IsElectronApp 0) are said to be counted.
        {"probe only, German",
         {MakeRecord(oldElectron), MakeRecord(probed)},
         true,
         false,
         "\n\rVeraltetes Electron: 1 (50,0\u00A0%)\nUnsichere Update-Feeds: 1 (50,0\u00A0%)"
         "\nElectron-Apps: davon 1 nur am Electron-Framework erkannt (IsElectronApp 0 in den "
         "Exporten)",
         {"\"Outdated Electron\",1,50.0%", "\"Insecure Update Feeds\",1,50.0%"}},
        {"current Electron over https",
         {MakeRecord(checkedElectron), MakeRecord(probed)},
         false,
         false,
         "\n\rSignatures checked: 1 of 2\nSignature Problems: 0 (0.0% of 1 checked)"
         "\nOutdated Electron: 0 (0.0%)\nInsecure Update Feeds: 0 (0.0%)",
         {"\"Signatures Checked\",1,50.0%", "\"Signature Problems\",0,0.0%",
          "\"Outdated Electron\",0,0.0%", "\"Insecure Update Feeds\",0,0.0%"}},
        // A stopped check: the unchecked apps are neither clean nor counted in the share.
        {"check stopped",
         {MakeRecord(modified), MakeRecord(clean), MakeRecord(probed), MakeRecord(probed)},
         false,
         true,
         "\n\rSignatures checked: 2 of 4 (stopped)\nSignature Problems: 1 (50.0% of 2 checked)",
         {"\"Signatures Checked\",2,50.0%", "\"Signature Problems\",1,25.0%"}},
        {"check stopped, German",
         {MakeRecord(modified), MakeRecord(clean), MakeRecord(probed), MakeRecord(probed)},
         true,
         true,
         "\n\rSignaturen geprüft: 2 von 4 (abgebrochen)\nSignaturprobleme: 1 (50,0\u00A0% von 2 "
         "geprüften)",
         {"\"Signatures Checked\",2,50.0%", "\"Signature Problems\",1,25.0%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AddedFactCounts added = CountAddedFacts(c.records);
        EXPECT_EQ(BuildAddedSummaryText(added, c.german, c.stopped), c.text);

        std::ostringstream plain, with;
        // Written once without and once with the added facts from the same counts, so any
        // difference comes from the last argument alone.
        ASSERT_TRUE(WriteSummaryCsv(plain, CountSummary(c.records, false), false));
        ASSERT_TRUE(WriteSummaryCsv(with, CountSummary(c.records, false), false, added));
        const auto plainLines = Lines(plain.str());
        const auto lines = Lines(with.str());
        // Has to be an ASSERT before the comparisons: std::equal with three iterators trusts the
        // second range to be long enough and would read past the end of a shorter one.
        ASSERT_EQ(lines.size(), plainLines.size() + c.csvTail.size());
        EXPECT_TRUE(std::equal(plainLines.begin(), plainLines.end(), lines.begin()));
        EXPECT_TRUE(std::equal(c.csvTail.begin(), c.csvTail.end(),
                               lines.begin() + static_cast<std::ptrdiff_t>(plainLines.size())));
    }
}

TEST(SummaryCsvTest, FailedStreamIsReported) {
    std::ostringstream out;
    // The stream is bad before the first write, so the result must come from its state and not
    // from the figures.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(WriteSummaryCsv(out, SummaryCounts{}, false));
}

}  // namespace
}  // namespace pivra
