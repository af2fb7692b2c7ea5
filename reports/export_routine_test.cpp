/*
 * Drives the export functions with scripted dialog answers and checks three things: the outcome
 * returned, the dialogs recorded in order, and the bytes left on disk. Each test works in a
 * temporary folder of its own, so counting the folder's entries also reveals leftover partial
 * files. Expected contents come from calling the report writers directly on the same data, which
 * ties these tests to the export flow and not to the file formats. Where an export re-sorts the
 * records, the expected text is built after the run, because it must follow the new order.
 */
#include "reports/export_routine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/summary.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fakes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/record_factory.h"
#include "tests/support/unprivileged.h"

namespace pivra {
namespace {

namespace fs = std::filesystem;
using testing::CafeRecord;
using testing::IntelHelperRecord;
using testing::NotizenRecord;
using testing::ScriptedDialogs;

class ExportRoutineTest : public ::testing::Test {
  protected:
    // The process ID and the test's name make the folder unique, so test processes running side by
    // side do not delete each other's files. Clearing it first removes leftovers from an earlier
    // process that had the same ID.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pivra_export_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Three records are enough to tell a re-sorted list, a partial view and the full list
        // apart; tests that depend on a certain order set the names themselves.
        data_.ScanResults = {NotizenRecord(), CafeRecord(), IntelHelperRecord()};
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // Binary mode keeps the bytes as written, so comparisons also cover line endings and a leading
    // byte order mark.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The empty braces become the end iterator. Only direct entries are counted, and a FIFO or
    // subfolder counts like a file.
    std::size_t FilesInDir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    // Runs one export of each kind with the same scripted answers.
    ExportOutcome Run(ExportKind kind, ScriptedDialogs& dialogs, const UiText& texts) {
        switch (kind) {
            case ExportKind::SummaryCsv:
                return ExportSummaryCsv(data_, dialogs, texts);
            case ExportKind::AppListCsv:
                // The callback stands in for the window's list rebuild: it copies the records
                // after the export has sorted them, so the shown rows equal the full list in its
                // new order.
                return ExportAppListCsv(data_, state_, dialogs, texts,
                                        [this] { data_.ShownResults = data_.ScanResults; });
            case ExportKind::AppListJson:
                return ExportAppListJson(data_, dialogs, texts);
            case ExportKind::HtmlReport:
                return ExportHtmlReport(data_, state_, dialogs, desktop_, texts, {},
                                        [this] { data_.ShownResults = data_.ScanResults; });
        }
        // Reached only by a value that matches no case above.
        return ExportOutcome::Failed;
    }

    fs::path dir_;
    ScanData data_;
    ViewState state_;
    // Collects the opened URLs over the whole test, so repeated exports in one test add to the
    // same list.
    testing::FakeDesktop desktop_;
    const UiText en_ = UiText::English();
};

// The HTML report is left out because it confirms with an alert that has two buttons, while the
// loops over this array expect a plain message.
constexpr ExportKind kAllKinds[] = {ExportKind::SummaryCsv, ExportKind::AppListCsv,
                                    ExportKind::AppListJson};

TEST_F(ExportRoutineTest, CancelWritesNothingAndShowsNothing) {
    for (const ExportKind kind : kAllKinds) {
        // No save path is scripted, which the export sees as a cancelled dialog.
        ScriptedDialogs dialogs;
        EXPECT_EQ(Run(kind, dialogs, en_), ExportOutcome::Cancelled);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "save");
    }
    // Checked after all the kinds have run, so a file from any of them would show up here.
    EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ExportRoutineTest, SaveDialogGetsTitleProposedNameAndPattern) {
    // The filter is set for all three kinds, but only the app-list CSV carries the view word in
    // its name; the other two patterns would not match if it leaked in.
    state_.CurrentFilter = FilterView::Unsigned;
    const struct {
        ExportKind kind;
        const char* title;
        const char* name;
        const char* pattern;
    } cases[] = {
        {ExportKind::SummaryCsv, "Save Summary CSV", R"(Pivra_Scan_Summary_\d{8}_\d{6}\.csv)",
         "CSV Files (*.csv)|*.csv"},
        {ExportKind::AppListCsv, "Save App Scan CSV",
         R"(Pivra_App_Scanner_Report_Unsigned_\d{8}_\d{6}\.csv)", "CSV Files (*.csv)|*.csv"},
        {ExportKind::AppListJson, "Save App Scan JSON",
         R"(Pivra_App_Scanner_Report_\d{8}_\d{6}\.json)", "JSON|*.json"},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        Run(c.kind, dialogs, en_);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, c.title);
        // The timestamp is taken during the run, so only its shape of eight and six digits can be
        // checked. The match covers the whole name, so extra text before or after it fails too.
        EXPECT_TRUE(std::regex_match(dialogs.shown[0].text, std::regex(c.name)))
            << dialogs.shown[0].text;
        // For a save dialog the fake records the file type pattern in `buttons`.
        EXPECT_EQ(dialogs.shown[0].buttons, std::vector<std::string>{c.pattern});
    }
}

TEST_F(ExportRoutineTest, SuccessWritesExactBytesAtThePathAndConfirms) {
    // Set so that the launch-agent option has to reach the writers; the expected texts below pass
    // true for it.
    data_.ScanLaunchAgents = true;
    for (const ExportKind kind : kAllKinds) {
        // No extension and an existing longer file: the path is used as given and truncated.
        const std::string path = PathOf("out_without_extension");
        { std::ofstream(path) << std::string(100000, 'x'); }
        ScriptedDialogs dialogs;
        dialogs.savePaths = {path};
        EXPECT_EQ(Run(kind, dialogs, en_), ExportOutcome::Written);

        // Built after the run on purpose: the app-list CSV export sorts `ScanResults` in place,
        // and the expected text has to use that order.
        std::ostringstream want;
        switch (kind) {
            case ExportKind::SummaryCsv:
                WriteSummaryCsv(want, CountSummary(data_.ScanResults, true), true);
                break;
            case ExportKind::AppListCsv:
                WriteAppListCsv(want, data_.ScanResults, true);
                break;
            case ExportKind::AppListJson:
                WriteAppListJson(want, data_.ScanResults, true);
                break;
            case ExportKind::HtmlReport:  // its own flow, tested with the report
                break;
        }
        EXPECT_EQ(ReadAll(path), want.str());
        // One save dialog and one confirmation. The assertion stops the test before an index past
        // the end is used.
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].kind, "message");
        EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Plain);
        EXPECT_EQ(dialogs.shown[1].title, "Export Complete!");
        // The message names the file written.
        EXPECT_EQ(dialogs.shown[1].text, "Pivra report was successfully exported!\n" + path + "\n");
    }
    // Every pass wrote to the same path, so a second entry would be a temporary file left behind.
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ExportRoutineTest, GermanConfirmationKeepsTheProductWord) {
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("a.json")};
    ASSERT_EQ(ExportAppListJson(data_, dialogs, UiText::German()), ExportOutcome::Written);
    // The title is slot 93 alone, while the text puts the untranslated product word in front of
    // slot 94.
    EXPECT_EQ(dialogs.shown.back().title, UiText::German()[93]);
    EXPECT_EQ(dialogs.shown.back().text, "Pivra" + UiText::German()[94] + "\n" + PathOf("a.json") + "\n");
}

// Expects the save dialog followed by exactly one error message. A failed size check returns from
// this helper only, not from the calling test, but it still keeps `shown[1]` from being read out
// of range. The title is passed in because it is translated; the message text is the same in both
// languages.
void ExpectFailure(const ScriptedDialogs& dialogs, ExportKind kind, const std::string& title) {
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, "message");
    EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Error);
    EXPECT_EQ(dialogs.shown[1].title, title);
    EXPECT_EQ(dialogs.shown[1].text, kind == ExportKind::SummaryCsv
                                         ? "Failed to create CSV file.\n"
                                         : "Unable to export the file!\n");
}

TEST_F(ExportRoutineTest, FileThatCannotBeCreatedShowsTheKindsFailure) {
    for (const ExportKind kind : kAllKinds) {
        ScriptedDialogs dialogs;
        // The parent folder is missing, so creating the file fails before any byte is written.
        dialogs.savePaths = {PathOf("no_such_folder/report.csv")};
        EXPECT_EQ(Run(kind, dialogs, en_), ExportOutcome::Failed);
        ExpectFailure(dialogs, kind, "Error!");
    }
    ScriptedDialogs german;
    german.savePaths = {PathOf("no_such_folder/report.json")};
    // Only the title changes with the language, to slot 86.
    Run(ExportKind::AppListJson, german, UiText::German());
    ExpectFailure(german, ExportKind::AppListJson, UiText::German()[86]);
    // The missing folder must not have been created along the way.
    EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ExportRoutineTest, ReadOnlyFolderShowsTheFailure) {
    // Permission bits do not stop root, so the body has to run as an ordinary user for the folder
    // to be truly locked.
    const std::string skip = testing::RunUnprivileged([this] {
        // The folder belongs to the unprivileged user, who may read and enter it but not write.
        testing::TempDir own;
        const fs::path locked = fs::path(own.path()) / "locked";
        fs::create_directory(locked);
        // Replaces all permission bits. Read and enter stay set because the emptiness check below
        // has to list the folder.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        for (const ExportKind kind : kAllKinds) {
            ScriptedDialogs dialogs;
            dialogs.savePaths = {(locked / "x.csv").string()};
            EXPECT_EQ(Run(kind, dialogs, en_), ExportOutcome::Failed);
            ExpectFailure(dialogs, kind, "Error!");
        }
        EXPECT_TRUE(fs::is_empty(locked));
    });
    // The helper returns a reason when it could not run the body. The skip is done out here
    // because the macro returns from the function it stands in.
    if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(ExportRoutineTest, WriteFailureIsNotReportedAsSuccess) {
    // This Linux device opens normally but fails every write with "no space left", so the error
    // appears only once data is written out. Other platforms may lack it.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const ExportKind kind : kAllKinds) {
        ScriptedDialogs dialogs;
        dialogs.savePaths = {"/dev/full"};
        EXPECT_EQ(Run(kind, dialogs, en_), ExportOutcome::Failed);
        ExpectFailure(dialogs, kind, "Error!");
    }
    EXPECT_TRUE(fs::exists("/dev/full")) << "a device the user picked is never removed";
}

// Covers a write that breaks off partway. The old file must keep its content, which holds only if
// the new data goes elsewhere until it is complete.
TEST_F(ExportRoutineTest, FailedWriteKeepsTheEarlierFileAndLeavesNoPartOfTheNewOne) {
    for (const ExportKind kind : kAllKinds) {
        const std::string path = PathOf("partial");
        { std::ofstream(path) << "older report"; }
        ScriptedDialogs dialogs;
        dialogs.savePaths = {path};
        // Declared outside the inner block so that the limit object is gone before the checks run.
        ExportOutcome outcome;
        {
            // 64 bytes is less than any of these exports needs, but more than the 12 bytes of the
            // older file.
            testing::FileSizeLimit limit(64);
            ASSERT_TRUE(limit.ok());
            outcome = Run(kind, dialogs, en_);
        }
        EXPECT_EQ(outcome, ExportOutcome::Failed);
        ExpectFailure(dialogs, kind, "Error!");
        // The kind is printed as a number because a scoped enum has no stream output of its own.
        EXPECT_EQ(testing::ReadFile(path), "older report") << static_cast<int>(kind);
    }
    EXPECT_EQ(FilesInDir(), 1u);
}

// The stream itself stays good here; only the writer's return value reports the failure. The
// header line already written must not turn up at the chosen path.
TEST_F(ExportRoutineTest, WriterReportingFailureShowsTheFailure) {
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("w.csv")};
    EXPECT_EQ(RunExport(ExportKind::AppListCsv, FilterView::All, dialogs, en_,
                        [](std::ostream& out) {
                            out << "Display Name,Version\n";
                            return false;
                        }),
              ExportOutcome::Failed);
    ExpectFailure(dialogs, ExportKind::AppListCsv, "Error!");
    EXPECT_FALSE(fs::exists(PathOf("w.csv")));
}

// Opening a FIFO for writing normally blocks until a reader arrives. A blocking open would
// therefore hang this test instead of failing it.
TEST_F(ExportRoutineTest, FifoWithoutReaderFailsInsteadOfHanging) {
    const std::string fifo = PathOf("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScriptedDialogs dialogs;
    dialogs.savePaths = {fifo};
    EXPECT_EQ(Run(ExportKind::AppListJson, dialogs, en_), ExportOutcome::Failed);
    ExpectFailure(dialogs, ExportKind::AppListJson, "Error!");
}

TEST_F(ExportRoutineTest, AppListCsvSortsByNameInCurrentDirectionAndRebuildsFirst) {
    // The capital C shows that the sort ignores case: descending gives C, b, a, whereas comparing
    // bytes would give b, a, C.
    data_.ScanResults[0].DisplayName = "b";
    data_.ScanResults[1].DisplayName = "C";
    data_.ScanResults[2].DisplayName = "a";
    state_.SortAscending = false;
    // A column other than the default, so the check further down notices if the export's own sort
    // by name overwrites it.
    state_.LastSortColumn = 4;
    state_.CurrentFilter = FilterView::Unsigned;

    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("list.csv")};
    std::vector<std::string> orderSeen;
    int calls = 0;
    const auto outcome = ExportAppListCsv(data_, state_, dialogs, en_, [&] {
        ++calls;
        EXPECT_TRUE(dialogs.shown.empty()) << "the list is rebuilt before the dialog";
        for (const auto& r : data_.ScanResults) orderSeen.push_back(r.DisplayName);
        // After the sort the list is C, b, a, so the view becomes a, C. That is both shorter than
        // the list and in another order, which proves that the file follows the shown rows as they
        // stand.
        data_.ShownResults = {data_.ScanResults[2], data_.ScanResults[0]};
    });
    ASSERT_EQ(outcome, ExportOutcome::Written);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(orderSeen, (std::vector<std::string>{"C", "b", "a"}));
    // The sort made for the export leaves the direction and the remembered column untouched.
    EXPECT_FALSE(state_.SortAscending);
    EXPECT_EQ(state_.LastSortColumn, 4);
    EXPECT_NE(dialogs.shown[0].text.find("_Unsigned_"), std::string::npos);

    std::ostringstream want;
    WriteAppListCsv(want, data_.ShownResults, false);
    EXPECT_EQ(ReadAll(PathOf("list.csv")), want.str());
}

// The view shown, through the CSV flow; the browser opens only when the user asks.
TEST_F(ExportRoutineTest, HtmlReportOfTheViewOffersToOpenIt) {
    state_.CurrentFilter = FilterView::Intel;
    // The space and the "#" are legal in a file name but must be encoded in the URL; a bare "#"
    // would start a fragment and cut the path short.
    const std::string path = PathOf("report #1.html");
    // The answers are button positions: 0 is "OK" and 1 is "Open in Browser".
    for (const int answer : {0, 1}) {
        ScriptedDialogs dialogs;
        dialogs.savePaths = {path};
        dialogs.alertAnswers = {answer};
        HtmlReportFacts facts;
        facts.Roots = {"/Applications/"};
        const auto outcome = ExportHtmlReport(data_, state_, dialogs, desktop_, en_, facts, [&] {
            EXPECT_TRUE(dialogs.shown.empty()) << "the list is rebuilt before the dialog";
            // Only one of the three records is in the view, so the page can be checked for the
            // absence of another.
            data_.ShownResults = {IntelHelperRecord()};
        });
        ASSERT_EQ(outcome, ExportOutcome::Written);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].title, "Save HTML Report");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(dialogs.shown[0].text.rfind("Pivra_App_Scanner_Report_Intel_", 0), 0u);
        EXPECT_EQ(dialogs.shown[0].buttons, std::vector<std::string>{"HTML Files (*.html)|*.html"});
        EXPECT_EQ(dialogs.shown[1].kind, "alert");
        EXPECT_EQ(dialogs.shown[1].title, "Export Complete!");
        EXPECT_EQ(dialogs.shown[1].text, "Pivra report was successfully exported!\n" + path + "\n");
        EXPECT_EQ(dialogs.shown[1].buttons, (std::vector<std::string>{"OK", "Open in Browser"}));
        const std::string html = ReadAll(path);
        EXPECT_NE(html.find("<dd>Intel-only Apps</dd>"), std::string::npos);
        EXPECT_NE(html.find("<dd>/Applications/</dd>"), std::string::npos);
        // This record is in `ScanResults` but not in the view. Including the end of the cell
        // limits the search to table cells.
        EXPECT_EQ(html.find(">" + NotizenRecord().DisplayName + "</td>"), std::string::npos);
    }
    // The desktop is shared by both passes, so exactly one URL means that answer 0 opened nothing.
    EXPECT_EQ(desktop_.openedUrls, std::vector<std::string>{FileUrlForPath(path)});
}

TEST_F(ExportRoutineTest, HtmlReportThatCannotBeWrittenSaysSo) {
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("missing/report.html")};
    EXPECT_EQ(Run(ExportKind::HtmlReport, dialogs, en_), ExportOutcome::Failed);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, "message");
    EXPECT_EQ(dialogs.shown[1].text, "Unable to export the file!\n");
    // The offer to open the file belongs to the success path alone.
    EXPECT_TRUE(desktop_.openedUrls.empty());
}

TEST(FileUrlForPath, EncodesEverythingButPlainCharacters) {
    // Encoding works byte by byte: the two UTF-8 bytes C3 BC become "%C3%BC", with uppercase
    // digits. Slashes stay, so the path's own first slash gives the three after "file:".
    EXPECT_EQ(FileUrlForPath("/tmp/a b/\xC3\xBC#?%&.html"),
              "file:///tmp/a%20b/%C3%BC%23%3F%25%26.html");
    // Hyphen, underscore, dot and tilde are unreserved and pass through unchanged.
    EXPECT_EQ(FileUrlForPath("/Users/x/Report_1-2~.html"), "file:///Users/x/Report_1-2~.html");
}

// Sorting and rebuilding come before the save dialog, so cancelling does not undo them. The "z"
// moves from first to last because the view state starts out ascending.
TEST_F(ExportRoutineTest, AppListCsvCancelKeepsTheNewOrder) {
    data_.ScanResults[0].DisplayName = "z";
    ScriptedDialogs dialogs;
    int calls = 0;
    EXPECT_EQ(ExportAppListCsv(data_, state_, dialogs, en_, [&] { ++calls; }),
              ExportOutcome::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data_.ScanResults.back().DisplayName, "z");
}

TEST_F(ExportRoutineTest, EmptyViewExportsEveryRecord) {
    data_.ScanLaunchAgents = true;
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("all.csv")};
    // Clearing the view makes the export fall back to the full list instead of writing a header
    // with no rows.
    ASSERT_EQ(ExportAppListCsv(data_, state_, dialogs, en_, [&] { data_.ShownResults.clear(); }),
              ExportOutcome::Written);
    std::ostringstream want;
    WriteAppListCsv(want, data_.ScanResults, true);
    const std::string text = ReadAll(PathOf("all.csv"));
    EXPECT_EQ(text, want.str());
    // One header line and three records, each ended by a line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(ExportRoutineTest, JsonIgnoresTheView) {
    // Both the shown rows and the filter point to a smaller set, and neither may affect the JSON.
    data_.ShownResults = {data_.ScanResults[0]};
    state_.CurrentFilter = FilterView::Unsigned;
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("all.json")};
    ASSERT_EQ(ExportAppListJson(data_, dialogs, en_), ExportOutcome::Written);
    std::ostringstream want;
    WriteAppListJson(want, data_.ScanResults, false);
    EXPECT_EQ(ReadAll(PathOf("all.json")), want.str());
}

TEST_F(ExportRoutineTest, SummaryWithoutRecordsSaysNoDataBeforeAnyDialog) {
    data_.ScanResults.clear();
    ScriptedDialogs dialogs;
    // A path is scripted even though no save dialog is expected; if one appeared, the export could
    // go on and the checks below would catch it.
    dialogs.savePaths = {PathOf("s.csv")};
    // Having no records counts as a failure, not as a cancel.
    EXPECT_EQ(ExportSummaryCsv(data_, dialogs, en_), ExportOutcome::Failed);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "message");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Error);
    EXPECT_EQ(dialogs.shown[0].title, "Error!");
    EXPECT_EQ(dialogs.shown[0].text, "No data to export.\n");
    EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ExportRoutineTest, JsonWithoutRecordsIsStillWrittenAndConfirmed) {
    data_.ScanResults.clear();
    ScriptedDialogs dialogs;
    dialogs.savePaths = {PathOf("empty.json")};
    EXPECT_EQ(ExportAppListJson(data_, dialogs, en_), ExportOutcome::Written);
    // A UTF-8 byte order mark followed by an empty array. Unlike the summary, a list with no
    // records is a valid result.
    EXPECT_EQ(ReadAll(PathOf("empty.json")), "\xEF\xBB\xBF[\n]\n");
    EXPECT_EQ(dialogs.shown.back().title, "Export Complete!");
}

}  // namespace
}  // namespace pivra
