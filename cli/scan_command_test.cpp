#include "cli/scan_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/summary.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_engine.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "views/sort.h"

namespace pivra {
namespace {

using testing::BundleBuilder;
using testing::TempDir;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScanCommandTest : public ::testing::Test {
protected:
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

    std::string apps() const { return tmp.path() + "/Applications"; }

    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = tools;
        return RunScanCommand(args, io);
    }

    // What the window's exports write for the same scan.
    RecordList ReferenceScan(bool launchAgents, std::vector<std::string> agentDirs = {}) {
        auto data = std::make_shared<ScanData>();
        data->ScanLaunchAgents = launchAgents;
        ProbeEnvironment probe;
        probe.tools = tools;
        probe.texts = std::make_shared<UiText>(UiText::English());
        probe.scanLaunchAgents = &data->ScanLaunchAgents;
        probe.launchAgentFolders = std::move(agentDirs);
        probe.agentCache = std::make_shared<LaunchAgentCache>();
        RunScanToCompletion(data, probe, {apps() + "/"});
        SortResults(data->ScanResults, 0, true);
        return data->ScanResults;
    }

    testing::EnvGuard env;
    TempDir tmp;
    std::shared_ptr<testing::FakeToolRunner> tools = std::make_shared<testing::FakeToolRunner>();
    std::ostringstream out, err;
};

TEST_F(ScanCommandTest, WritesTheSameFilesAsTheWindow) {
    const std::string json = tmp / "apps.json", csv = tmp / "apps.csv", sum = tmp / "sum.csv";
    ASSERT_EQ(Run({"--root", apps(), "--json", json, "--csv", csv, "--summary-csv", sum}), 0)
        << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "");

    const RecordList records = ReferenceScan(false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].DisplayName, "Alpha \"Tool\"");
    std::ostringstream wantJson, wantCsv, wantSummary;
    WriteAppListJson(wantJson, records, false);
    WriteAppListCsv(wantCsv, records, false);
    WriteSummaryCsv(wantSummary, CountSummary(records, false), false);
    EXPECT_EQ(Read(json), wantJson.str());
    EXPECT_EQ(Read(csv), wantCsv.str());
    EXPECT_EQ(Read(sum), wantSummary.str());
}

TEST_F(ScanCommandTest, JsonToStandardOutputByDefault) {
    ASSERT_EQ(Run({"--root=" + apps(), "--quiet"}), 0);
    std::ostringstream want;
    WriteAppListJson(want, ReferenceScan(false), false);
    EXPECT_EQ(out.str(), want.str());
    ASSERT_EQ(Run({"--root", apps(), "--csv", "-"}), 0);
    EXPECT_EQ(out.str().rfind("DisplayName,Version,", 0), 0u);
}

TEST_F(ScanCommandTest, ExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const std::string empty = tmp / "Empty";
    testing::MakeDirs(empty);
    const Case cases[] = {
        {{"--root", empty, "--json", tmp / "none.json"}, 1,
         "No .app directories were found to scan.\n"},
        {{"--bogus"}, 2, "pivra-scan: unknown argument '--bogus'\nusage: pivra-scan"},
        {{"--root"}, 2, "pivra-scan: option --root needs a value\nusage:"},
        {{"--quiet=yes"}, 2, "pivra-scan: option --quiet takes no value"},
        {{"--root", apps(), "--json", tmp / "missing/dir/out.json"}, 3,
         "pivra-scan: cannot create " + tmp / "missing/dir/out.json"},
        {{"--root", apps(), "--csv", "/dev/full"}, 3, "pivra-scan: cannot write /dev/full"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args[0];
        EXPECT_EQ(err.str().rfind(c.errStart, 0), 0u) << err.str();
    }
    EXPECT_FALSE(std::ifstream(tmp / "none.json").good());
}

TEST_F(ScanCommandTest, HelpAndVersion) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("EXIT STATUS"), std::string::npos);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str().rfind("pivra-scan ", 0), 0u);
}

TEST_F(ScanCommandTest, LaunchAgentsFromAnotherFolder) {
    const std::string agents = tmp / "Volume/Library/LaunchAgents";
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
    EXPECT_EQ(header.substr(header.size() - 16), ", HasLaunchAgent");
    EXPECT_EQ(alpha.substr(alpha.size() - 4), ",\"0\"");
    EXPECT_EQ(zeta.rfind("\"Zeta\"", 0), 0u);
    EXPECT_EQ(zeta.substr(zeta.size() - 4), ",\"1\"");
}

TEST(ScanCommandBinaryTest, ExitCodesOfTheProgram) {
    const std::string bin = PIVRA_SCAN_BINARY;
    auto status = [&](const std::string& args) {
        const int rc = std::system((bin + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(status("--help"), 0);
    EXPECT_EQ(status("--no-such-option"), 2);
    TempDir tmp;
    EXPECT_EQ(status("--root " + tmp.path()), 1);
}

}  // namespace
}  // namespace pivra
