/*
 * Drives the pivra-scan command line from argument list to exit status, standard output, standard
 * error and written files, on small app bundles built in a temporary folder. Most tests call
 * RunScanCommand in-process through a fixture that owns the bundles, a fake for the external tools
 * and two string streams; they run a scan, change bundles or tool answers, run again and compare.
 * The expected app lists come from the scan engine and the report writers called directly, so the
 * command is held to the same bytes. SQLite output is read back with SQL, and the example queries
 * of the osquery page run against it. The last tests start the real binary, because signals and a
 * full standard output need a process of their own.
 */
#include "cli/scan_command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "reports/app_list_csv.h"
#include "platform/host.h"
#include "reports/app_list_components.h"
#include "reports/app_list_json.h"
#include "reports/app_list_sqlite.h"
#include "reports/summary.h"
#include "scanner/discovery.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_engine.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/unprivileged.h"
#include "views/sort.h"

namespace pivra {
namespace {

using testing::BundleBuilder;
using testing::TempDir;

// Each test gets a fresh fixture, so folders, tool answers and terminal flags do not carry over
// from one test to the next. Within one test they do carry over from one Run to the next, and the
// tests that compare two scans depend on that.
class ScanCommandTest : public ::testing::Test {
protected:
    // Builds the two apps that most expectations count on. Zeta has an identifier, a version and
    // two architectures. Alpha sits one folder deeper, has none of the first two, and has quotes
    // in its name, so the JSON, CSV and HTML writers all have to escape or quote it. Alpha still
    // comes first in the outputs, which shows that they are sorted by name and not by folder.
    void SetUp() override {
        env.Language("en_US.UTF-8");
        BundleBuilder(apps(), "Zeta.app")
            .Info("CFBundleName", "Zeta")
            .Info("CFBundleIdentifier", "org.example.Zeta")
            .Info("CFBundleShortVersionString", "1.2")
            .MachO("Zeta", {testing::kCpuX86_64, testing::kCpuArm64})
            .Build();
        BundleBuilder(apps() + "/Utilities", "Alpha \"Tool\".app")
            .Info("CFBundleName", "Alpha \"Tool\"")
            .Info("NSCameraUsageDescription", "Scans")
            .MachO("Alpha", {testing::kCpuArm64})
            .Build();
    }

    // Has no trailing slash. The scan keeps its roots with one, so code that compares against a
    // stored root adds "/" itself.
    std::string apps() const { return tmp.path() + "/Applications"; }

    // Empties both streams first, so after a call out and err hold that run alone; read them
    // before the next Run. The terminal flags and the tools are taken from the fixture at each
    // call, so a test changes them by assigning the members beforehand.
    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = tools;
        io.outIsTerminal = outTerminal;
        io.errIsTerminal = errTerminal;
        return RunScanCommand(args, io);
    }

    // What the window's exports write for the same scan.
    RecordList ReferenceScan(bool launchAgents, std::vector<std::string> agentDirs = {}) {
        // Bypasses RunScanCommand and drives the engine itself, which makes the result an
        // independent expectation. The texts are the English ones, so it matches a run only while
        // the fixture's English locale is in force.
        auto data = std::make_shared<ScanData>();
        data->ScanLaunchAgents = launchAgents;
        ProbeEnvironment probe;
        probe.tools = tools;
        probe.texts = std::make_shared<UiText>(UiText::English());
        // Points into data, so data has to stay alive until the scan has finished; the local
        // shared_ptr sees to that.
        probe.scanLaunchAgents = &data->ScanLaunchAgents;
        probe.launchAgentFolders = std::move(agentDirs);
        probe.agentCache = std::make_shared<LaunchAgentCache>();
        RunScanToCompletion(data, probe, {apps() + "/"});
        // The engine's result is put into the order the command's outputs use before it is
        // compared: sort column 0, ascending, which places Alpha before Zeta.
        SortResults(data->ScanResults, 0, true);
        return data->ScanResults;
    }

    // Zeta signed, and a launch agent in tmp/Agents that names it; Alpha neither.
    void SignZetaAndGiveItAnAgent() {
        // The agent starts /usr/bin/true, which lies in neither app, so the path cannot tie it to
        // Zeta. The label does: org.example.Zeta.updater begins with Zeta's bundle identifier.
        const std::string agent = tmp / "Agents/org.example.updater.plist";
        const std::string plist =
            testing::LaunchAgentPlist("org.example.Zeta.updater", "/usr/bin/true");
        testing::WriteFile(agent, plist);
        // The fake tool runner converts nothing itself. It is given the answer for exactly these
        // arguments, so the agent's path here has to be the one the scan passes to plutil.
        tools->Answer("plutil", {"-convert", "xml1", "-o", "-", agent}, plist);
        tools->Answer("codesign", {"-dvvv", apps() + "/Zeta.app"},
                      "Authority=Developer ID Application: Zeta Ltd (ZZZ123)\n");
    }

    // Zeta an Electron 9 app with a signed https feed; Alpha an app with Sparkle 1.27 and an
    // unsigned http feed.
    void GiveZetaElectronAndAlphaSparkle() {
        // Builds at the same two paths as SetUp and repeats the earlier keys, so names and
        // versions stay what the other expectations assume. Tool answers are keyed by path and
        // therefore still apply after this.
        BundleBuilder(apps(), "Zeta.app")
            .Info("CFBundleName", "Zeta")
            .Info("CFBundleIdentifier", "org.example.Zeta")
            .Info("CFBundleShortVersionString", "1.2")
            .Info("SUFeedURL", "https://zeta.example/appcast.xml")
            .Info("SUPublicEDKey", "pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=")
            .MachO("Zeta", {testing::kCpuX86_64, testing::kCpuArm64})
            .File("Contents/Frameworks/Electron Framework.framework/Resources/Info.plist",
                  testing::PlistBuilder().String("CFBundleVersion", "9.4.0").Xml())
            .Build();
        BundleBuilder(apps() + "/Utilities", "Alpha \"Tool\".app")
            .Info("CFBundleName", "Alpha \"Tool\"")
            .Info("NSCameraUsageDescription", "Scans")
            .Info("SUFeedURL", "http://alpha.example/appcast.xml")
            .MachO("Alpha", {testing::kCpuArm64})
            .File("Contents/Frameworks/Sparkle.framework/Resources/Info.plist",
                  testing::PlistBuilder()
                      .String("CFBundleIdentifier", "org.sparkle-project.Sparkle")
                      .String("CFBundleShortVersionString", "1.27")
                      .Xml())
            .Build();
    }

    testing::EnvGuard env;
    // Both start false, so a run is plain and has no progress bar unless the test asks for a
    // terminal.
    bool outTerminal = false, errTerminal = false;
    TempDir tmp;
    // Shared with the command through ScanCommandIo, so an answer added between two runs takes
    // effect in the second. A test that sets this to null gets the system's tools instead.
    std::shared_ptr<testing::FakeToolRunner> tools = std::make_shared<testing::FakeToolRunner>();
    std::ostringstream out, err;
};

// One run writes all three files, so the outputs are also shown not to disturb one another.
TEST_F(ScanCommandTest, WritesTheSameFilesAsTheWindow) {
    const std::string json = tmp / "apps.json", csv = tmp / "apps.csv", sum = tmp / "sum.csv";
    ASSERT_EQ(Run({"--root", apps(), "--json", json, "--csv", csv, "--summary-csv", sum}), 0)
        << err.str();
    EXPECT_EQ(err.str(), "");
    // JSON goes to standard output when no output is named. Here each output has a file, so the
    // stream has to stay empty.
    EXPECT_EQ(out.str(), "");

    const RecordList records = ReferenceScan(false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].DisplayName, "Alpha \"Tool\"");
    std::ostringstream wantJson, wantCsv, wantSummary;
    WriteAppListJson(wantJson, records, false);
    WriteAppListCsv(wantCsv, records, false);
    WriteSummaryCsv(wantSummary, CountSummary(records, false), false);
    EXPECT_EQ(testing::ReadFile(json), wantJson.str());
    EXPECT_EQ(testing::ReadFile(csv), wantCsv.str());
    EXPECT_EQ(testing::ReadFile(sum), wantSummary.str());
}

TEST_F(ScanCommandTest, HtmlReportInTheInterfaceLanguage) {
    const std::string html = tmp / "apps.html";
    env.Language("de_DE.UTF-8");
    ASSERT_EQ(Run({"--root", apps(), "--launch-agents", "--html", html}), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    const std::string page = testing::ReadFile(html);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". The tests below use the same idiom for standard error and for CSV headers.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"de\">", 0), 0u);
    // All apps in the order of the JSON, the launch-agent view offered.
    const auto alpha = page.find(">Alpha \"Tool\"</td>");
    ASSERT_NE(alpha, std::string::npos);
    EXPECT_LT(alpha, page.find(">Zeta</td>"));
    EXPECT_NE(page.find("<option value=\"15\">Apps mit LaunchAgents</option>"), std::string::npos);
    EXPECT_NE(page.find(apps()), std::string::npos);
    // A "-" sends the report to standard output, and the page has to be the first thing there,
    // with no JSON before it.
    ASSERT_EQ(Run({"--root", apps(), "--html", "-"}), 0);
    EXPECT_EQ(out.str().rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(ScanCommandTest, JsonToStandardOutputByDefault) {
    // The --root=VALUE spelling is used here and the two-argument spelling below; both have to be
    // accepted.
    ASSERT_EQ(Run({"--root=" + apps(), "--quiet"}), 0);
    std::ostringstream want;
    WriteAppListJson(want, ReferenceScan(false), false);
    EXPECT_EQ(out.str(), want.str());
    // Naming "-" for the CSV turns the default JSON off: the stream starts with the CSV header.
    ASSERT_EQ(Run({"--root", apps(), "--csv", "-"}), 0);
    EXPECT_EQ(out.str().rfind("DisplayName,Version,", 0), 0u);
}

// The expected text is a prefix because a usage error goes on with the usage text. A case whose
// string ends in a newline after the reason still pins the whole first line.
TEST_F(ScanCommandTest, ExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const std::string empty = tmp / "Empty";
    testing::MakeDirs(empty);
    // The / of TempDir binds tighter than +, so "cannot write " + tmp / "x" + ": ..." joins the
    // finished path with the texts around it. /dev/full is the Linux device on which each write
    // fails with "No space left on device".
    const Case cases[] = {
        {{"--root", empty, "--json", tmp / "none.json"}, 1,
         "No .app directories were found to scan.\n"},
        {{"--bogus"}, 2, "pivra-scan: unknown argument '--bogus'\nusage: pivra-scan"},
        {{"--root"}, 2, "pivra-scan: option --root needs a value\nusage:"},
        {{"--quiet=yes"}, 2, "pivra-scan: option --quiet takes no value"},
        {{"--json="}, 2, "pivra-scan: option --json needs a non-empty value\nusage:"},
        {{"--root", apps(), "--json", tmp / "missing/dir/out.json"}, 3,
         "pivra-scan: cannot write " + tmp / "missing/dir/out.json" +
             ": No such file or directory\n"},
        {{"--root", apps(), "--csv", "/dev/full"}, 3,
         "pivra-scan: cannot write /dev/full: No space left on device\n"},
        {{"--sqlite", "-"}, 2, "pivra-scan: option --sqlite needs a file name, not -\nusage:"},
        {{"--root", apps(), "--sqlite", tmp / "missing/dir/apps.sqlite"}, 3,
         "pivra-scan: cannot write " + tmp / "missing/dir/apps.sqlite" +
             ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args[0];
        EXPECT_EQ(err.str().rfind(c.errStart, 0), 0u) << err.str();
    }
    // Status 1 means that nothing was found, and in that case the JSON file named on the command
    // line is not created either.
    EXPECT_FALSE(std::ifstream(tmp / "none.json").good());
}

// The limit of 16 bytes is below the size of any of the four outputs, so the write fails part of
// the way. The old content must survive whole, which rules out writing into the target file
// directly.
TEST_F(ScanCommandTest, AnOutputCutShortKeepsTheEarlierFile) {
    for (const char* option : {"--json", "--csv", "--summary-csv", "--html"}) {
        const std::string path = tmp / "cut";
        testing::WriteFile(path, "yesterday's inventory");
        int status = 0;
        {
            // The limit is confined to this block. The next pass writes the 21 bytes of
            // "yesterday's inventory" again and would itself fail if the limit were still in
            // force.
            testing::FileSizeLimit limit(16);
            ASSERT_TRUE(limit.ok());
            status = Run({"--root", apps(), option, path});
        }
        EXPECT_EQ(status, 3) << option;
        EXPECT_EQ(err.str(), "pivra-scan: cannot write " + path + ": File too large\n");
        EXPECT_EQ(testing::ReadFile(path), "yesterday's inventory") << option;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2)
        << "Applications and cut, no temporary file";
    // A device is never removed.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(Run({"--root", apps(), "--json", "/dev/full"}), 3);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}

TEST_F(ScanCommandTest, HelpAndVersion) {
    // Neither run names a root or an output, and both return 0 with their text on standard output.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("EXIT STATUS"), std::string::npos);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str().rfind("pivra-scan ", 0), 0u);
}

TEST_F(ScanCommandTest, LaunchAgentsFromAnotherFolder) {
    const std::string agents = tmp / "Volume/Library/LaunchAgents";
    // The label is in capitals while Zeta's identifier is org.example.Zeta, so this match succeeds
    // only if letter case is ignored. The program path again lies outside the app.
    testing::WriteFile(agents + "/org.example.updater.plist",
                       testing::LaunchAgentPlist("ORG.EXAMPLE.ZETA.updater", "/usr/bin/true"));
    tools = nullptr;  // the real tools: property lists are converted in-process here
    ASSERT_EQ(Run({"--root", apps(), "--launch-agents", "--agents-dir", agents, "--csv", "-"}), 0)
        << err.str();
    std::istringstream lines(out.str());
    std::string header, alpha, zeta;
    std::getline(lines, header);
    std::getline(lines, alpha);
    std::getline(lines, zeta);
    // The last 16 characters are the comma, a space and the 14 letters of HasLaunchAgent. In the
    // rows the last four are the comma and one quoted digit, 0 for Alpha and 1 for Zeta.
    EXPECT_EQ(header.substr(header.size() - 16), ", HasLaunchAgent");
    EXPECT_EQ(alpha.substr(alpha.size() - 4), ",\"0\"");
    EXPECT_EQ(zeta.rfind("\"Zeta\"", 0), 0u);
    EXPECT_EQ(zeta.substr(zeta.size() - 4), ",\"1\"");
}

// A Mac's disk mounted here: its launch agents name apps by their paths on that Mac.
TEST_F(ScanCommandTest, MountedMacDiskIsReadAsThatMac) {
    const std::string mac = tmp / "mnt/mac";
    testing::MakeDirs(mac + "/System/Library");
    // Tool is named by the system-wide agent below, Notes by the user's agent and Plain by none,
    // so each row of the expectations tells which agent folder was read.
    BundleBuilder(mac + "/Applications", "Tool.app").Info("CFBundleName", "Tool").Build();
    BundleBuilder(mac + "/Applications", "Plain.app").Info("CFBundleName", "Plain").Build();
    BundleBuilder(mac + "/Users/anna/Applications", "Notes.app")
        .Info("CFBundleName", "Notes")
        .Build();
    // The program path is the one valid on that Mac. On this machine the app lies under
    // tmp/mnt/mac, so the two match only once the volume's folder has been taken off the front of
    // the app's path.
    testing::WriteFile(mac + "/Library/LaunchAgents/com.vendor.helper.plist",
                       testing::LaunchAgentPlist("com.vendor.helper",
                                                 "/Applications/Tool.app/Contents/MacOS/Tool"));
    testing::WriteFile(
        mac + "/Users/anna/Library/LaunchAgents/notes-agent.plist",
        testing::LaunchAgentPlist("notes", "/Users/anna/Applications/Notes.app/Contents/MacOS/x"));
    // This machine's own agent, in the home folder, names Zeta.
    env.Set("HOME", tmp / "home");
    // HOME is moved into tmp for this test, so the agents of whoever runs it do not count. Zeta=1
    // in a case below means that this machine's home folder was searched.
    testing::WriteFile(tmp / "home/Library/LaunchAgents/zeta-agent.plist",
                       testing::LaunchAgentPlist("zeta", apps() + "/Zeta.app/Contents/MacOS/z"));
    tools = nullptr;  // the real tools: property lists are converted in-process here
    const std::string system = mac + "/Applications";
    const std::string user = mac + "/Users/anna/Applications";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* launchAgents;  // name=value, by name
    };
    // The expected strings list the apps in output order, each with its HasLaunchAgent digit and a
    // closing space. Apps outside the given roots do not appear at all, so the root list decides
    // which names are there and the volume decides the digits.
    const Case cases[] = {
        // The system root names its volume; the user's folder lies on it too.
        {"FoundFromTheRoot", {"--root", system, "--root", user}, "Notes=1 Plain=0 Tool=1 "},
        {"Named", {"--root", user, "--volume", mac}, "Notes=1 "},
        {"NamedRelative", {"--root", user, "--volume", "mnt/mac/"}, "Notes=1 "},
        // Without the volume the user's agents are not this machine's and no path matches.
        {"NotAVolume", {"--root", user}, "Notes=0 "},
        // A root of this machine beside the disk: this machine's folders are searched too.
        {"BesideALocalRoot",
         {"--root", system, "--root", apps()},
         "Alpha \"Tool\"=0 Plain=0 Tool=1 Zeta=1 "},
        // Folders given replace the volume's, and the Mac path still matches.
        {"AgentsDirGiven",
         {"--root", system, "--agents-dir", mac + "/Library/LaunchAgents"},
         "Plain=0 Tool=1 "},
    };
    // The case NamedRelative passes "mnt/mac/", which is resolved against the working directory,
    // so the loop runs inside tmp. The earlier directory is put back afterwards because it belongs
    // to the whole test process.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The CSV goes to standard output, where the loop below reads it. HasLaunchAgent is its
        // last column, which lets the digit be taken from the end of the line without parsing the
        // fields between.
        args.insert(args.end(), {"--launch-agents", "--csv", "-"});
        ASSERT_EQ(Run(args), 0) << c.name << ": " << err.str();
        std::istringstream lines(out.str());
        std::string line, seen;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            // The first field, quoted, with "" for a quote.
            std::string name = line.substr(1, line.find("\",") - 1);
            // Each pass removes one quote of the first doubled pair: Alpha ""Tool"" becomes Alpha
            // "Tool"" and then Alpha "Tool". The loop ends when no two quotes stand side by side.
            for (std::size_t at; (at = name.find("\"\"")) != std::string::npos;) name.erase(at, 1);
            // A row ends in a quoted digit, such as "1", so the character before the closing quote
            // is the flag.
            seen += name + "=" + line.substr(line.size() - 2, 1) + " ";
        }
        EXPECT_EQ(seen, c.launchAgents) << c.name;
    }
    std::filesystem::current_path(cwd);
}

// A codesign report for an app that is signed and notarized. The scan shows its Authority line as
// "Developer ID : Acme (AC1)" and turns the stapled ticket into a notarization value of "1".
constexpr const char* kSignedReport =
    "Executable=/x\nAuthority=Developer ID Application: Acme (AC1)\nNotarization Ticket=stapled\n";

TEST_F(ScanCommandTest, ChangesSinceABaseline) {
    // Registers the entitlements answer for one bundle path, so the app there counts as sandboxed
    // until the answer is replaced.
    auto sandboxed = [&](const std::string& path) {
        tools->Answer("codesign", {"-d", "--entitlements", ":-", path},
                      "<key>com.apple.security.app-sandbox</key><true/>");
    };
    const std::string gone = BundleBuilder(apps(), "Gone.app").Info("CFBundleName", "Gone").Build();
    // The two builders stay alive as variables because the same bundles are built again below with
    // other contents. The path must not change: changes are matched by FullPath.
    BundleBuilder bumped(apps(), "Bumped.app");
    bumped.Info("CFBundleName", "Bumped").Info("CFBundleShortVersionString", "1.0");
    bumped.MachO("Bumped", {testing::kCpuArm64});
    bumped.Build();
    BundleBuilder swapped(apps(), "Swapped.app");
    swapped.Info("CFBundleName", "Swapped").Info("CFBundleExecutable", "Swapped");
    swapped.MachO("Swapped", {testing::kCpuArm64}).Build();
    tools->Answer("codesign", {"-dvvv", swapped.path()}, kSignedReport);
    sandboxed(swapped.path());
    const std::string base = tmp / "base.json";
    // The baseline has to be written before the bundles are touched; it is the earlier state that
    // the later runs are compared with.
    ASSERT_EQ(Run({"--root", apps(), "--json", base}), 0) << err.str();

    // A day later: one app new, one gone, one updated, one executable swapped for an
    // unsigned Intel build.
    BundleBuilder(apps(), "New.app").Info("CFBundleName", "New").Build();
    std::filesystem::remove_all(gone);
    bumped.Info("CFBundleShortVersionString", "1.1").Build();
    swapped.MachO("Swapped", {testing::kCpuX86_64}).Build();
    // Replacing the two tool answers makes the swapped app lose its signature, its notarization
    // and its sandbox at once. Together with the new architecture that gives four changes for one
    // path.
    tools->Answer("codesign", {"-dvvv", swapped.path()}, "x: code object is not signed at all\n");
    tools->Answer("codesign", {"-d", "--entitlements", ":-", swapped.path()}, "");

    const std::string changes = tmp / "changes.json", now = tmp / "now.json";
    ASSERT_EQ(Run({"--root", apps(), "--baseline", base, "--changes", changes, "--json", now}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
    const std::string a = apps();
    // The records follow the path: Bumped, Gone, New, then the four of Swapped, seven in all. An
    // added or removed app has empty Before and After, since no single value changed.
    EXPECT_EQ(testing::ReadFile(changes),
              "[\n"
              "  {\"Change\": \"VersionChanged\", \"FullPath\": \"" + a + "/Bumped.app\", "
              "\"DisplayName\": \"Bumped\", \"Before\": \"1.0\", \"After\": \"1.1\"},\n"
              "  {\"Change\": \"Removed\", \"FullPath\": \"" + a + "/Gone.app\", "
              "\"DisplayName\": \"Gone\", \"Before\": \"\", \"After\": \"\"},\n"
              "  {\"Change\": \"Added\", \"FullPath\": \"" + a + "/New.app\", "
              "\"DisplayName\": \"New\", \"Before\": \"\", \"After\": \"\"},\n"
              "  {\"Change\": \"ArchitectureChanged\", \"FullPath\": \"" + a + "/Swapped.app\", "
              "\"DisplayName\": \"Swapped\", \"Before\": \"Apple Silicon\", \"After\": \"Intel\"},\n"
              "  {\"Change\": \"BecameUnsigned\", \"FullPath\": \"" + a + "/Swapped.app\", "
              "\"DisplayName\": \"Swapped\", \"Before\": \"Developer ID : Acme (AC1)\", "
              "\"After\": \"Not Signed\"},\n"
              "  {\"Change\": \"NotarizationLost\", \"FullPath\": \"" + a + "/Swapped.app\", "
              "\"DisplayName\": \"Swapped\", \"Before\": \"1\", \"After\": \"0\"},\n"
              "  {\"Change\": \"SandboxLost\", \"FullPath\": \"" + a + "/Swapped.app\", "
              "\"DisplayName\": \"Swapped\", \"Before\": \"1\", \"After\": \"0\"}\n"
              "]\n");

    // Exit 4 only when asked; a table when --changes is not given, beside the JSON's stream.
    EXPECT_EQ(Run({"--root", apps(), "--baseline", base, "--fail-on-change", "--json", now}), 4);
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("\n7 changes\n"), std::string::npos) << out.str();
    // The first column is as wide as its longest entry plus two spaces. ArchitectureChanged has 19
    // letters, so VersionChanged with 14 is followed by 7 spaces; Bumped is followed by 3, because
    // Swapped is one letter longer.
    EXPECT_EQ(out.str().rfind("VersionChanged       Bumped   1.0 -> 1.1   ", 0), 0u) << out.str();
    // An output that failed outranks the change: 3, though the changes were written.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(Run({"--root", apps(), "--json", "/dev/full", "--baseline", base, "--changes",
                       changes, "--fail-on-change"}),
                  3);
        EXPECT_EQ(err.str().rfind("pivra-scan: cannot write /dev/full", 0), 0u) << err.str();
        EXPECT_NE(testing::ReadFile(changes).find("\"Change\": \"Added\""), std::string::npos);
    }
    // now.json holds the present state, so nothing differs and --fail-on-change leaves the status
    // at 0. The JSON takes standard output here, so the change report moves to standard error, and
    // --quiet does not suppress it.
    EXPECT_EQ(Run({"--root", apps(), "--baseline", now, "--fail-on-change", "--quiet"}), 0);
    EXPECT_EQ(out.str(), testing::ReadFile(now));
    EXPECT_EQ(err.str(), "No changes.\n");
    for (const char* option : {"--csv", "--summary-csv"}) {
        // A CSV or summary on standard output pushes the change report to standard error just as
        // the JSON does.
        EXPECT_EQ(Run({"--root", apps(), "--baseline", now, option, "-"}), 0);
        EXPECT_EQ(err.str(), "No changes.\n") << option;
    }
    // The baseline may be the file the scan rewrites: it is read first.
    EXPECT_EQ(Run({"--root", apps(), "--baseline", now, "--json", now, "--changes", "-"}), 0);
    EXPECT_EQ(out.str(), "[]\n");
    // Launch agents count only when both scans have them.
    ASSERT_EQ(Run({"--root", apps(), "--launch-agents", "--json", base}), 0);
    // This baseline was made with --launch-agents and this run is not, so the agent values are
    // left out of the comparison and the status stays 0. The output is exactly an empty list:
    // --changes - also replaces the default JSON on standard output.
    EXPECT_EQ(Run({"--root", apps(), "--baseline", base, "--changes", "-", "--fail-on-change"}), 0);
    EXPECT_EQ(out.str(), "[]\n");
}

// Colours and the progress bar only on a terminal, and the colours only on the stream that is one.
TEST_F(ScanCommandTest, ADowngradeAndTheReportsChangesSection) {
    // Goes from 2.0 to 1.9, which has to be recognised as a lower version and reported as
    // VersionDowngraded, not VersionChanged.
    BundleBuilder older(apps(), "Older.app");
    older.Info("CFBundleName", "Older").Info("CFBundleShortVersionString", "2.0").Build();
    const std::string gone = BundleBuilder(apps(), "Gone.app").Info("CFBundleName", "Gone").Build();
    const std::string base = tmp / "base.json", plain = tmp / "plain.html";
    ASSERT_EQ(Run({"--root", apps(), "--json", base}), 0) << err.str();
    older.Info("CFBundleShortVersionString", "1.9").Build();
    std::filesystem::remove_all(gone);

    ASSERT_EQ(Run({"--root", apps(), "--baseline", base, "--changes", "-"}), 0) << err.str();
    EXPECT_NE(out.str().find("{\"Change\": \"VersionDowngraded\", \"FullPath\": \"" + apps() +
                             "/Older.app\", \"DisplayName\": \"Older\", \"Before\": \"2.0\", "
                             "\"After\": \"1.9\"}"),
              std::string::npos)
        << out.str();

    // The baseline is given without --changes here, so the section in the report depends on
    // --baseline alone.
    const std::string html = tmp / "changes.html";
    ASSERT_EQ(Run({"--root", apps(), "--baseline", base, "--html", html}), 0) << err.str();
    const std::string page = testing::ReadFile(html);
    EXPECT_NE(page.find("<h2>Changes since "), std::string::npos);
    // Security first: the downgrade's figure before the removal's, and it selects its row.
    const auto downgraded = page.find("<button type=\"button\" class=\"card sev-problem\" "
                                      "data-metric=\"change-VersionDowngraded\" data-set=\"");
    // A removed app has no row in the report's table that a click could select, so its figure is a
    // plain div and not a button. Its name is listed separately, with the old path as the title.
    const auto removed = page.find("<div class=\"card\" data-metric=\"change-Removed\">");
    ASSERT_NE(downgraded, std::string::npos);
    ASSERT_NE(removed, std::string::npos);
    EXPECT_LT(downgraded, removed);
    EXPECT_NE(page.find("<li title=\"" + gone + "\"><bdi>Gone</bdi></li>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"unsigned changed\"><td title=\"" + apps() + "/Older.app\">"),
              std::string::npos);
    EXPECT_NE(page.find("<td>downgraded 2.0 \u2192 1.9</td>"), std::string::npos);

    // Without a baseline the report has none of it.
    ASSERT_EQ(Run({"--root", apps(), "--html", plain}), 0) << err.str();
    const std::string without = testing::ReadFile(plain);
    for (const char* part :
         {"Changes since", " changed\"", "tr.changed", "data-metric=\"change-", ">Change<"}) {
        const auto at = without.find(part);
        // The text after << is evaluated only when the expectation fails, and then at is a real
        // position. It prints up to 80 characters before the match; the subtraction is guarded for
        // a match nearer the start.
        EXPECT_EQ(at, std::string::npos) << part << ": " << without.substr(at > 80 ? at - 80 : 0, 160);
    }
}

TEST_F(ScanCommandTest, TerminalsGetColourAndProgress) {
    const std::string base = tmp / "base.json", zeta = apps() + "/Zeta.app";
    tools->Answer("codesign", {"-dvvv", zeta}, kSignedReport);
    ASSERT_EQ(Run({"--root", apps(), "--json", base}), 0);
    tools->Answer("codesign", {"-dvvv", zeta}, "x: code object is not signed at all\n");
    // The escape sequence for bold red stands directly before the word, so finding this string
    // proves that the change itself is coloured and not merely that some escape was written.
    const std::string red = "\x1b[1;31mBecameUnsigned";
    struct Case {
        bool outTerminal, errTerminal;
        std::vector<std::string> extra;
        bool redOnOut, redOnErr, progress;
    };
    // The JSON's target decides where the table goes: a file leaves it on standard output, "-"
    // moves it to standard error. Red then needs that very stream to be a terminal. In the third
    // case standard output is a terminal but the table is on standard error, so there is no
    // colour. The fourth adds --quiet, which drops the progress bar but keeps the coloured table.
    const Case cases[] = {
        {true, false, {"--json", tmp / "now.json"}, true, false, false},
        {false, true, {"--json", tmp / "now.json"}, false, false, true},
        {true, false, {"--json", "-"}, false, false, false},
        {false, true, {"--json", "-", "--quiet"}, false, true, false},
    };
    for (const Case& c : cases) {
        outTerminal = c.outTerminal;
        errTerminal = c.errTerminal;
        std::vector<std::string> args = {"--root", apps(), "--baseline", base};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(Run(args), 0) << err.str();
        // The range loop binds c to the array element itself, so subtracting the array's start
        // gives the index of the case for the failure message.
        const std::string where = "case " + std::to_string(&c - cases) + "\n";
        EXPECT_EQ(out.str().find(red) != std::string::npos, c.redOnOut) << where << out.str();
        EXPECT_EQ(err.str().find(red) != std::string::npos, c.redOnErr) << where << err.str();
        EXPECT_EQ(err.str().rfind("\r[", 0) == 0, c.progress) << where << err.str();
        if (c.progress) {
            // Two apps give 2/2 and 100%. The bar ends with a carriage return and the
            // erase-to-end-of-line sequence, so what follows on standard error starts on a clean
            // line.
            EXPECT_NE(err.str().find("] 2/2 100%\r\x1b[K"), std::string::npos) << err.str();
        }
    }
}

TEST_F(ScanCommandTest, BadBaselinesAndRepeatedPaths) {
    const std::string bad = tmp / "bad.json", dup = tmp / "dup.json", written = tmp / "out.json";
    // The byte order mark in front has to be accepted, since the error expected is about the
    // second record and not about the first bytes. Records are counted from 1.
    testing::WriteFile(bad, "\xEF\xBB\xBF[\n  {\"FullPath\": \"/x.app\"},\n  {\"Version\": \"1\"}\n]\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two cases are baselines that cannot be used: the message names the file and no
    // usage text is expected. The others are wrong combinations of options and are followed by the
    // usage. Both kinds end with status 2.
    const Case cases[] = {
        {{"--baseline", bad}, "pivra-scan: " + bad + ": record 2 has no FullPath\n"},
        {{"--baseline", tmp / "none.json"},
         "pivra-scan: " + tmp / "none.json" + ": cannot open: No such file or directory\n"},
        {{"--changes", "c.json"}, "pivra-scan: option --changes needs --baseline\nusage:"},
        {{"--fail-on-change"}, "pivra-scan: option --fail-on-change needs --baseline\nusage:"},
        {{"--baseline", bad, "--changes", "-", "--csv", "-"},
         "pivra-scan: --csv - and --changes - cannot share standard output\nusage:"},
        {{"--baseline", bad, "--changes", "-", "--summary-csv", "-"},
         "pivra-scan: --summary-csv - and --changes - cannot share standard output\nusage:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--root", apps(), "--json", written};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 2) << c.args[0];
        EXPECT_EQ(err.str().substr(0, c.err.size()), c.err);
        // The JSON is a valid output in each case and still must not appear: options and baseline
        // are dealt with before any output is written.
        EXPECT_FALSE(std::filesystem::exists(written));
    }

    // A baseline that lists an app twice: the first record counts, and stderr says so.
    ASSERT_EQ(Run({"--root", apps(), "--json", dup}), 0);
    std::string text = testing::ReadFile(dup);
    const std::string zeta = apps() + "/Zeta.app";
    // In the app list each object starts on its own line after two spaces, so the first match is
    // Alpha's object and the last is Zeta's.
    const auto first = text.find("  {");
    const auto last = text.rfind("  {");
    std::string zetaObject = text.substr(last, text.size() - 2 - last);  // up to "]\n"
    const auto version = zetaObject.find("\"1.2\"");
    ASSERT_NE(version, std::string::npos);
    // Replaces five characters, the three of 1.2 and its two quotes, so the copied record says
    // version 0.9.
    zetaObject.replace(version, 5, "\"0.9\"");
    // The copy goes in front of the others, which gives Zeta 0.9, Alpha, Zeta 1.2. Records 1 and 3
    // then share a path. If the later one counted there would be no change; since the first
    // counts, the run reports 0.9 to 1.2.
    text.insert(first, zetaObject + ",\n");
    testing::WriteFile(dup, text);
    ASSERT_EQ(Run({"--root", apps(), "--baseline", dup, "--changes", "-"}), 0);
    EXPECT_EQ(err.str(), "pivra-scan: " + dup + ": records 1 and 3 have the same FullPath " + zeta +
                             "; record 1 counts\n");
    EXPECT_NE(out.str().find("\"Before\": \"0.9\", \"After\": \"1.2\""), std::string::npos)
        << out.str();

    // The list of changes is an output like the rest, so a failed write of it gives status 3 too.
    EXPECT_EQ(Run({"--root", apps(), "--baseline", dup, "--changes", "/dev/full"}), 3);
    EXPECT_NE(err.str().find("pivra-scan: cannot write /dev/full"), std::string::npos);
}

using nlohmann::ordered_json;
using testing::SqliteRows;

// Starts parsing at the fourth byte, after the three that precede the array in an app list. It
// does not suit the output of --changes, which begins directly with the bracket. The ordered type
// keeps the keys in file order.
std::vector<ordered_json> JsonFile(const std::string& path) {
    return ordered_json::parse(testing::ReadFile(path).substr(3)).get<std::vector<ordered_json>>();
}

TEST_F(ScanCommandTest, SqliteHoldsTheScanAndASecondScanReplacesIt) {
    const std::string db = tmp / "fleet/pivra.sqlite", json = tmp / "apps.json";
    // The folder has to be there first, because the command does not create missing folders for
    // its outputs; it reports them with status 3.
    testing::MakeDirs(tmp / "fleet");
    SignZetaAndGiveItAnAgent();
    ASSERT_EQ(Run({"--root", apps(), "--launch-agents", "--agents-dir", tmp / "Agents",
                   "--sqlite", db, "--json", json}),
              0)
        << err.str();
    EXPECT_EQ(out.str(), "");
    const auto want = JsonFile(json);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(want[1]["LaunchAgent"], "1");
    auto rows = SqliteRows(db, "SELECT * FROM apps ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    // Rows are read in rowid order and compared with the JSON objects by index, so this also
    // checks that the apps are inserted in the sorted order of the JSON.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Without --components its columns are NULL, and without --verify SignatureCheck.
        for (const auto& [name, type] : ComponentAppColumns()) {
            EXPECT_TRUE(rows[i][name].is_null()) << name;
        }
        EXPECT_TRUE(rows[i]["SignatureCheck"].is_null());
        // The JSON holds the agent flag as the string "1" while the database holds an integer, so
        // it is compared by meaning. AppleScript and IsCatalystOrIOSApp are left out because the
        // JSON has yes/no words for them where the database has integers.
        for (const auto& [key, value] : want[i].items()) {
            if (key == "LaunchAgent") {
                EXPECT_EQ(rows[i][key], value == "1" ? 1 : 0);
            } else if (key != "AppleScript" && key != "IsCatalystOrIOSApp") {
                EXPECT_EQ(rows[i][key], value) << key;
            }
        }
    }

    const auto scan = SqliteRows(db, "SELECT * FROM scan");
    ASSERT_EQ(scan.size(), 1u);
    // The time is stored to the second in ISO 8601 form with a closing Z, the mark for UTC. Only
    // the form is checked, since the value differs with each run.
    EXPECT_TRUE(std::regex_match(scan[0]["ScanTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << scan[0]["ScanTime"];
    EXPECT_EQ(scan[0]["HostName"], HostName());
    EXPECT_EQ(scan[0]["PivraVersion"], PIVRA_VERSION);
    // The roots are one text column that holds a JSON array, and they are stored as the scan uses
    // them, with the trailing slash.
    EXPECT_EQ(ordered_json::parse(scan[0]["Roots"].get<std::string>()),
              ordered_json::array({apps() + "/"}));
    EXPECT_EQ(scan[0]["ScanLaunchAgents"], 1);
    EXPECT_EQ(scan[0]["AppCount"], 2);

    // Without a JSON or CSV option the database is the only output.
    std::filesystem::remove_all(apps() + "/Zeta.app");
    ASSERT_EQ(Run({"--root", apps(), "--sqlite", db, "--extended"}), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    const auto again = SqliteRows(db, "SELECT DisplayName, LaunchAgent FROM apps");
    // Zeta was deleted before this scan. One row, not two or three, shows that the second scan
    // replaces the earlier contents and does not add to them.
    ASSERT_EQ(again.size(), 1u);
    // LaunchAgent is NULL and not 0, because this scan did not look for agents. A query can thus
    // tell "none found" from "not examined"; ScanLaunchAgents in the scan table says the same for
    // the whole run.
    EXPECT_EQ(again[0], ordered_json({{"DisplayName", "Alpha \"Tool\""}, {"LaunchAgent", nullptr}}));
    EXPECT_EQ(SqliteRows(db, "SELECT ScanLaunchAgents, ScanExtendedFolders FROM scan")[0],
              ordered_json({{"ScanLaunchAgents", 0}, {"ScanExtendedFolders", 1}}));
}

// The fleet page's osquery configuration, launchd job and example queries, run against a real
// database: a column renamed on either side, or a query that no longer parses, fails here.
std::vector<std::string> FencedBlocks(const std::string& text, const std::string& language) {
    // Collects the bodies of the fenced blocks of one language, in page order. The language must
    // be followed directly by the newline. For a block holding just "A", the text starts after the
    // opening line and the closing fence is found at the newline behind A, so the + 1 keeps that
    // newline and the result is "A\n".
    std::vector<std::string> blocks;
    const std::string open = "```" + language + "\n";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const auto end = text.find("\n```", at);
        blocks.push_back(text.substr(at, end - at + 1));
    }
    return blocks;
}

TEST_F(ScanCommandTest, TheReadmeFleetSetUpWorks) {
    const std::string readme = testing::ReadFile(PIVRA_SOURCE_DIR "/docs/osquery.md");
    ordered_json atc;
    // The page has other JSON blocks as well, so the one wanted is recognised by its key. If none
    // had it, atc would stay null and the size check below would stop the test.
    for (const auto& block : FencedBlocks(readme, "json")) {
        if (block.find("auto_table_construction") != std::string::npos) {
            atc = ordered_json::parse(block)["auto_table_construction"];
        }
    }
    ASSERT_EQ(atc.size(), 3u);
    const std::string dbPath = atc["pivra_apps"]["path"];

    // The launchd job writes where osquery reads.
    const auto plists = FencedBlocks(readme, "xml");
    ASSERT_EQ(plists.size(), 1u);
    // Cuts the property list down to the first array, the job's program arguments, so that strings
    // elsewhere in the list, such as its label, are not picked up.
    const auto from = plists[0].find("<array>");
    const std::string arguments = plists[0].substr(from, plists[0].find("</array>") - from);
    std::vector<std::string> program;
    std::smatch m;
    // Each search resumes where the previous match ended. The iterators point into arguments,
    // which is why that is a named string and not a temporary.
    for (auto it = arguments.cbegin();
         std::regex_search(it, arguments.cend(), m, std::regex(R"(<string>([^<]*)</string>)"));
         it = m.suffix().first) {
        program.push_back(m[1]);
    }
    // Guards the three accesses below, which read the first and the last two arguments.
    ASSERT_GE(program.size(), 3u);
    EXPECT_EQ(program.front(), "/usr/local/bin/pivra-scan");
    EXPECT_EQ(program.end()[-2], "--sqlite");
    EXPECT_EQ(program.end()[-1], dbPath);

    // The job's own options, on the fixture folders.
    const std::string db = tmp / "pivra.sqlite";
    SignZetaAndGiveItAnAgent();
    GiveZetaElectronAndAlphaSparkle();
    // Alpha has no signature at all; an ad hoc app beside it names no signer either, but is
    // signed.
    tools->Answer("codesign", {"-dvvv", apps() + "/Utilities/Alpha \"Tool\".app"},
                  apps() + "/Utilities/Alpha \"Tool\".app: code object is not signed at all\n");
    // Adhoc separates the two signature queries further down: it is signed but names no
    // certificate, so it belongs in the second result and not in the first.
    BundleBuilder(apps(), "Adhoc.app").Info("CFBundleName", "Adhoc").Build();
    tools->Answer("codesign", {"-dvvv", apps() + "/Adhoc.app"},
                  "Executable=/x\nSignature=adhoc\n");
    // Takes the job's arguments without the first, the program name that RunScanCommand does not
    // expect, and without the last, the database path of a real machine. What remains ends in
    // --sqlite, so the path pushed next becomes its value.
    std::vector<std::string> job = {"--root", apps(), "--agents-dir", tmp / "Agents"};
    job.insert(job.end(), program.begin() + 1, program.end() - 1);
    job.push_back(db);
    ASSERT_EQ(Run(job), 0) << err.str();

    // Each table's query returns exactly its declared columns; the apps table has no others.
    {
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
        for (const auto& [name, table] : atc.items()) {
            EXPECT_EQ(table["path"], dbPath);
            EXPECT_EQ(table["platform"], "darwin");
            // Each table is made a view under its osquery name, so the page's queries can run
            // unchanged on plain SQLite. Views are stored in the database file, which lets
            // SqliteRows see them after this connection is closed.
            const std::string view =
                "CREATE VIEW " + name + " AS " + table["query"].get<std::string>();
            EXPECT_EQ(sqlite3_exec(conn, view.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(conn);
        }
        sqlite3_close(conn);
    }
    for (const auto& [name, table] : atc.items()) {
        const auto rows = SqliteRows(db, "SELECT * FROM " + name);
        // The column names are taken from the first row, so a view without rows could not be
        // checked. The fixture has an app, a framework and a scan record for that reason.
        ASSERT_FALSE(rows.empty()) << name;
        std::vector<std::string> columns;
        for (const auto& [column, value] : rows[0].items()) columns.push_back(column);
        // The vectors are compared in order, so the declared columns must have the order in which
        // the query returns them.
        EXPECT_EQ(columns, table["columns"].get<std::vector<std::string>>()) << name;
    }
    std::vector<std::string> appColumns;
    for (const auto& [column, type] : AppsTableColumns()) appColumns.push_back(column);
    EXPECT_EQ(atc["pivra_apps"]["columns"].get<std::vector<std::string>>(), appColumns);

    // The unsigned apps, the apps without a certificate, the apps with launch agents, an old
    // Electron, an http feed, an old Sparkle.
    const auto queries = FencedBlocks(readme, "sql");
    // The expectations are matched to the queries by position. Adding, removing or reordering an
    // SQL block on the page needs the same change in the list below.
    ASSERT_EQ(queries.size(), 6u);
    const std::vector<std::string> want[] = {{"Alpha \"Tool\""}, {"Adhoc", "Alpha \"Tool\""},
                                             {"Zeta"}, {"Zeta"}, {"Alpha \"Tool\""},
                                             {"Alpha \"Tool\""}};
    for (std::size_t i = 0; i < queries.size(); ++i) {
        std::vector<std::string> names;
        // Each query has to return a DisplayName column, and the names are compared in the order
        // the query yields them, so its sorting is checked too.
        for (const auto& row : SqliteRows(db, queries[i])) names.push_back(row["DisplayName"]);
        EXPECT_EQ(names, want[i]) << queries[i];
    }
}

TEST_F(ScanCommandTest, UsageErrorsOfTheOutputs) {
    const std::string a = tmp / "a.json";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Covers options given twice, in either spelling, two outputs on one stream, and one file
    // under two names. The paths a.json and ./a.json have to be recognised as equal although
    // neither file exists yet.
    const Case cases[] = {
        {{"--json", a, "--json", tmp / "b.json"}, "option --json given twice"},
        {{"--sqlite", tmp / "x", "--sqlite=" + (tmp / "y")}, "option --sqlite given twice"},
        {{"--csv", "-", "--summary-csv", "-"},
         "--csv - and --summary-csv - cannot share standard output"},
        {{"--json", "-", "--csv", "-"}, "--json - and --csv - cannot share standard output"},
        {{"--json", a, "--csv", tmp / "./a.json"}, "--json and --csv name the same file"},
        {{"--baseline-root", "/a=/b"}, "option --baseline-root needs --baseline"},
        {{"--baseline", a, "--baseline-root", "/a"}, "option --baseline-root needs OLD=NEW"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--root", apps()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 2) << c.err;
        // The whole of standard error is compared, so exactly one complaint is printed, followed
        // by the usage text.
        EXPECT_EQ(err.str(), "pivra-scan: " + c.err + "\n" + ScanCommandUsage());
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(ScanCommandTest, OutputPathsAreCheckedBeforeTheScan) {
    // A bundle the scan would name on stderr: its line would show that the scan ran.
    testing::WriteFile(apps() + "/Empty.app/Contents/Info.plist", "");
    testing::WriteFile(tmp / "file", "x");
    // This path is valid and comes first in its command line. That it does not exist afterwards
    // shows that all the output paths are checked before the first is written.
    const std::string good = tmp / "good.json";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Three ways for a path to be unusable: its folder does not exist, its folder is a regular
    // file, or the path is itself a folder.
    const Case cases[] = {
        {{"--json", good, "--csv", tmp / "missing/apps.csv"},
         "cannot write " + tmp / "missing/apps.csv" + ": No such file or directory"},
        {{"--summary-csv", tmp / "file/sum.csv"},
         "cannot write " + tmp / "file/sum.csv" + ": Not a directory"},
        {{"--sqlite", tmp.path()}, "cannot write " + tmp.path() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--root", apps()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 3);
        EXPECT_EQ(err.str(), "pivra-scan: " + c.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(good));
    }
}

TEST_F(ScanCommandTest, RootsSpelledFourWaysGiveOneFullPath) {
    const std::string name = std::filesystem::path(tmp.path()).filename();
    const std::string parent = std::filesystem::path(tmp.path()).parent_path();
    // The second and fourth spellings are relative and hold only while the working directory is
    // tmp, hence the change of directory around the loop.
    const std::string spellings[] = {
        apps(),
        "Applications",                                         // from tmp
        "." + tmp.path() + "//Applications/./",                 // "/./tmp/x//Applications/./"
        "../" + name + "/Applications/Utilities/../",           // from tmp, back and forth
    };
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    std::vector<std::string> outputs;
    for (const std::string& root : spellings) {
        // The third spelling receives its leading slash here, which makes it an absolute path with
        // "/./" and "//" in it. The others are passed as they stand.
        EXPECT_EQ(Run({"--root", root == spellings[2] ? "/" + root : root}), 0) << err.str();
        outputs.push_back(out.str());
    }
    std::filesystem::current_path(previous);
    for (const std::string& output : outputs) {
        EXPECT_NE(output.find("\"FullPath\": \"" + apps() + "/Zeta.app\""), std::string::npos)
            << output.substr(0, 200);
        // Comparing the whole output, not just one path, shows that no record differs between the
        // spellings.
        EXPECT_EQ(output, outputs[0]);
    }
    // The double slash counts as one, ".." takes the first Apps back out and the second puts it in
    // again, which leaves /x/Apps/. The result ends in a slash.
    EXPECT_EQ(AbsoluteFolder("/x//Apps/../Apps", "/"), "/x/Apps/");
    // From /a the first ".." reaches the root and the other two stay there. The root is a single
    // slash, not a doubled one.
    EXPECT_EQ(AbsoluteFolder("../../..", "/a"), "/");
    (void)parent;
}

TEST_F(ScanCommandTest, WhatTheScanLeftOutIsNamedOnStandardError) {
    testing::WriteFile(apps() + "/Empty.app/Contents/Info.plist", "");
    testing::WriteFile(apps() + "/NoCode.app/Contents/Info.plist", "<plist/>");
    testing::WriteFile(tmp / "plain", "x");
    const std::string a = apps();
    // The usable root stands between two that cannot be scanned. They are reported and passed
    // over, and the status is still 0 because apps were found.
    ASSERT_EQ(Run({"--root", tmp / "missing", "--root", apps(), "--root", tmp / "plain",
                   "--json", tmp / "out.json"}),
              0);
    // The roots that failed come first, in the order given, and then the skipped bundles. The two
    // bundles fail for different reasons: one has an empty property list, the other a readable
    // list but no Contents/MacOS folder.
    EXPECT_EQ(err.str(), "pivra-scan: cannot scan " + tmp / "missing/" +
                             ": No such file or directory\n"
                             "pivra-scan: cannot scan " + tmp / "plain/" + ": Not a directory\n"
                             "pivra-scan: skipped " + a + "/Empty.app: Contents/Info.plist is empty\n"
                             "pivra-scan: skipped " + a +
                             "/NoCode.app: Contents/MacOS: No such file or directory\n");
    // The outputs hold what was read, as ever.
    EXPECT_EQ(JsonFile(tmp / "out.json").size(), 2u);

    // Nothing found at all: the reasons, then the message, status 1.
    EXPECT_EQ(Run({"--root", tmp / "missing\x1b[2J"}), 1);
    // The escape byte in the folder name is printed as a question mark, so a name found on disk
    // cannot send control sequences to the terminal.
    EXPECT_EQ(err.str(), "pivra-scan: cannot scan " + tmp / "missing?[2J/" +
                             ": No such file or directory\n"
                             "No .app directories were found to scan.\n");
}

TEST_F(ScanCommandTest, AnUnreadableAppIsNamedWhenRunAsNobody) {
    // Permission bits do not stop root, so the body has to run as an unprivileged user. It
    // captures nothing and makes its own environment guard, folder and streams. If that is not
    // possible, the returned text gives the reason and the test is skipped.
    const std::string skip = testing::RunUnprivileged([] {
        testing::EnvGuard env;
        env.Language("en_US.UTF-8");
        TempDir own;
        const std::string apps = own / "Applications";
        for (const char* name : {"A", "B", "C", "Locked"}) {
            BundleBuilder(apps, std::string(name) + ".app").Info("CFBundleName", name).Build();
        }
        // Mode 0 on the bundle blocks the reading of its property list, and on Private below it
        // blocks the listing of the folder. Hidden has to be built before Private is closed. Both
        // modes are restored at the end so that the folders can be opened and deleted again.
        ASSERT_EQ(::chmod((apps + "/Locked.app").c_str(), 0), 0);
        BundleBuilder(apps + "/Private", "Hidden.app").Info("CFBundleName", "Hidden").Build();
        ASSERT_EQ(::chmod((apps + "/Private").c_str(), 0), 0);
        std::ostringstream out, err;
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = std::make_shared<testing::FakeToolRunner>();
        EXPECT_EQ(RunScanCommand({"--root", apps, "--csv", "-"}, io), 0);
        // Hidden is not named in the messages: it lies in a folder that could not be listed, so
        // the scan never learns of it and can report the folder alone.
        EXPECT_EQ(err.str(), "pivra-scan: cannot list " + apps + "/Private/: Permission denied\n"
                             "pivra-scan: skipped " + apps +
                                 "/Locked.app: Contents/Info.plist: Permission denied\n");
        const std::string csv = out.str();
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);  // header + 3
        ::chmod((apps + "/Locked.app").c_str(), 0755);
        ::chmod((apps + "/Private").c_str(), 0755);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(ScanCommandTest, ColoursOnlyWhereWanted) {
    const std::string base = tmp / "base.json";
    tools->Answer("codesign", {"-dvvv", apps() + "/Zeta.app"}, kSignedReport);
    ASSERT_EQ(Run({"--root", apps(), "--json", base}), 0);
    // A change the table shows in red.
    tools->Answer("codesign", {"-dvvv", apps() + "/Zeta.app"}, "x: code object is not signed at all\n");
    struct Case {
        // A missing value stands for a variable that is not set, which is different from an empty
        // one: an empty NO_COLOR turns the colours off.
        std::optional<std::string> noColor, term;
        bool terminal;
        bool coloured;
    };
    const Case cases[] = {
        {std::nullopt, "xterm-256color", true, true},
        {std::nullopt, "xterm-256color", false, false},
        {"1", "xterm-256color", true, false},
        {"", "xterm-256color", true, false},  // set, whatever its value
        {std::nullopt, "dumb", true, false},
        {std::nullopt, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        env.Set("NO_COLOR", c.noColor).Set("TERM", c.term);
        out.str("");
        err.str("");
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = tools;
        io.outIsTerminal = c.terminal;
        // The summary goes to a file, which leaves standard output to the change table, the text
        // whose colour is examined.
        EXPECT_EQ(RunScanCommand({"--root", apps(), "--baseline", base, "--summary-csv",
                                  tmp / "s.csv"},
                                 io),
                  0);
        EXPECT_NE(out.str().find("BecameUnsigned"), std::string::npos);
        // Decides the uncoloured cases, where no escape may be found. In a coloured case both
        // sides are the same search, and the check is made by the block below.
        EXPECT_EQ(out.str().find("\x1b["), c.coloured ? out.str().find("\x1b[") : std::string::npos)
            << c.noColor.value_or("(unset)") << " " << c.term.value_or("(unset)");
        if (c.coloured) {
            EXPECT_NE(out.str().find("\x1b["), std::string::npos);
        }
    }
}

TEST_F(ScanCommandTest, BaselineRootsMapAMovedVolume) {
    const std::string base = tmp / "base.json";
    ASSERT_EQ(Run({"--root", apps(), "--json", base}), 0);
    std::filesystem::rename(apps(), tmp / "Moved");
    const std::string moved = tmp / "Moved";
    // First without a mapping: paths identify the apps, so after the rename the old ones count as
    // removed although their contents are the same.
    ASSERT_EQ(Run({"--root", moved, "--baseline", base, "--changes", "-"}), 0);
    EXPECT_NE(out.str().find("\"Removed\""), std::string::npos);
    // The mapping replaces the old folder by the new one in the baseline's paths. One slash too
    // many on the left and two on the right are accepted, and with the paths equal no change is
    // left, so --fail-on-change gives 0.
    ASSERT_EQ(Run({"--root", moved, "--baseline", base, "--baseline-root",
                   apps() + "/=" + moved + "//", "--changes", "-", "--fail-on-change"}),
              0)
        << out.str();
    EXPECT_EQ(out.str(), "[]\n");
}

TEST_F(ScanCommandTest, GermanYesNoWordsAreIntegersInTheDatabase) {
    env.Language("de_DE.UTF-8");
    tools->Answer("codesign", {"-d", "--entitlements", ":-", apps() + "/Zeta.app"}, "");
    const std::string db = tmp / "de.sqlite", json = tmp / "de.json";
    ASSERT_EQ(Run({"--root", apps(), "--sqlite", db, "--json", json}), 0) << err.str();
    const auto objects = JsonFile(json);
    ASSERT_EQ(objects.size(), 2u);
    // The JSON follows the interface language. The database must not, or a query would have to
    // know in which language each machine was scanned.
    EXPECT_EQ(objects[0]["IsCatalystOrIOSApp"], "Nein");  // the JSON keeps the word
    const auto rows = SqliteRows(db, "SELECT AppleScript, IsCatalystOrIOSApp FROM apps");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row, ordered_json::parse(R"({"AppleScript": 0, "IsCatalystOrIOSApp": 0})"));
    }
}

// Runs pivra-scan with its standard output into a pipe nobody reads, so the write of the
// CSV blocks after the JSON's temporary file was made; then sends `signal`.
struct SignalRun {
    // Keeps -1 if the pipe could not be made and the program was never started.
    int status = -1;
    bool sawTemporary = false;
};

SignalRun StopMidWrite(const std::vector<std::string>& args, const std::string& folder, int signal) {
    SignalRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    const pid_t child = ::fork();
    // The child's standard output becomes the write end of the pipe. If the program cannot be
    // started the child ends with 127 through _exit, which does not flush the streams or run the
    // exit handlers it inherited from the test process.
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // execv takes non-const pointers and a null pointer as the end mark. The strings are not
        // copied; they live in args until the program replaces the child.
        std::vector<char*> argv{const_cast<char*>(PIVRA_SCAN_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PIVRA_SCAN_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Waits (at most about 60 s) for the temporary file, then a little for the write to block.
    for (int i = 0; i < 6000 && !run.sawTemporary; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // The JSON is first written beside its target under a hidden name that starts with
            // ".apps.json.", so this prefix shows that the write is under way. The folder is
            // listed anew in each round, with 10 ms between rounds.
            if (entry.path().filename().string().rfind(".apps.json.", 0) == 0) run.sawTemporary = true;
        }
        if (!run.sawTemporary) ::usleep(10000);
    }
    ::usleep(100000);
    ::kill(child, signal);
    // The read end stays open until the child has ended. Closing it earlier would make the blocked
    // write fail with a broken pipe, and the status would no longer come from the signal.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // A normal exit gives its code and death by a signal gives the negative number. A program
    // killed outright by SIGTERM yields -15 and cannot be mistaken for one that cleaned up and
    // returned 143.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

TEST_F(ScanCommandTest, ASignalMidWriteRemovesTheTemporaryFile) {
    // Enough apps for a CSV larger than the pipe.
    for (int i = 0; i < 40; ++i) {
        BundleBuilder(apps(), "App" + std::to_string(i) + ".app")
            .Info("CFBundleName", "App " + std::to_string(i))
            .Build();
    }
    // Hides the fixture's stream of the same name. It is a folder of its own, so that one entry in
    // it at the end means that the JSON is there and nothing else.
    const std::string out = tmp / "out";
    testing::MakeDirs(out);
    const std::string json = out + "/apps.json";
    const struct {
        // The statuses follow the shell convention of 128 plus the signal number: 15 gives 143, 2
        // gives 130 and 1 gives 129.
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        // Written again for each signal, so every case starts with an earlier inventory that the
        // interrupted run must leave as it was.
        testing::WriteFile(json, "yesterday");
        const SignalRun run =
            StopMidWrite({"--root", apps(), "--quiet", "--json", json, "--csv", "-"}, out, c.signal);
        EXPECT_TRUE(run.sawTemporary);
        EXPECT_EQ(run.status, c.status) << strsignal(c.signal);
        EXPECT_EQ(testing::ReadFile(json), "yesterday");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1)
            << "the temporary file is gone";
    }
}

TEST(ScanCommandBinaryTest, ExitCodesOfTheProgram) {
    const std::string bin = PIVRA_SCAN_BINARY;
    // Runs the binary through the shell with its output discarded and returns the exit code, or -1
    // if it did not exit normally. The arguments are joined unquoted, so a path must not contain
    // spaces.
    auto status = [&](const std::string& args) {
        const int rc = std::system((bin + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(status("--help"), 0);
    EXPECT_EQ(status("--no-such-option"), 2);
    TempDir tmp;
    // The folder is still empty here, which gives status 1. The bundle below may be added only
    // after this check.
    EXPECT_EQ(status("--root " + tmp.path()), 1);

    // A full standard output is an output that could not be written, with the reason.
    if (std::filesystem::exists("/dev/full")) {
        BundleBuilder(tmp.path(), "One.app").Info("CFBundleName", "One").Build();
        const std::string err = tmp / "err.txt";
        // The shell opens /dev/full as the program's standard output. The error shows up when the
        // data is flushed to the device, and the program has to notice it before it returns its
        // status.
        const int rc = std::system(
            (bin + " --root " + tmp.path() + " --csv - >/dev/full 2>" + err).c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 3);
        // The message says "standard output" where a file's path would stand, and still gives the
        // system's reason.
        EXPECT_EQ(testing::ReadFile(err),
                  "pivra-scan: cannot write standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace pivra
