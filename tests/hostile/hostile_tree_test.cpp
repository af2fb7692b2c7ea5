// A whole scan of a tree built to break a scanner: FIFOs where files are read, link loops,
// a 10,000-deep folder chain, unreadable folders, names that are not UTF-8, a self-
// referencing binary plist, a fat header claiming 2^32-1 slices, a zero-length icon chunk, an
// empty executable and huge sparse files. The scan must finish, record every usable bundle
// with the documented defaults, and both exports must pass strict parsers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_icon.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "scanner/process_tool_runner.h"
#include "scanner/scan_engine.h"
#include "tests/hostile/hostile_files.h"
#include "tests/hostile/strict_csv.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "tests/support/unprivileged.h"
#include "text/format.h"
#include "text/ui_text.h"
#include "text/utf16.h"

namespace pivra::testing {
namespace {

constexpr int kChainDepth = 10000;
constexpr int64_t kSparseBytes = int64_t{64} << 30;  // 64 GiB, no blocks
// A hang guard, not a speed limit: far above what the slowest build on a busy machine needs,
// and below the test's own CTest limit (600 s) so that a hang is reported here, by name.
constexpr auto kDeadline = std::chrono::seconds(480);

// mdls and codesign from a table (the probe's tool runs), plutil answered in this process as
// on a system without the macOS tools, so the launch-agent files are really read.
class HostileTools final : public ToolRunner {
  public:
    explicit HostileTools(std::shared_ptr<FakeToolRunner> fake)
        : fake_(std::move(fake)), plutil_(MakeInProcessToolRunner()) {}
    std::string Run(const std::string& tool, const std::vector<std::string>& args) override {
        return tool == "plutil" ? plutil_->Run(tool, args) : fake_->Run(tool, args);
    }

  private:
    std::shared_ptr<FakeToolRunner> fake_;
    std::unique_ptr<ToolRunner> plutil_;
};

// An app bundle with a plain Info.plist and an arm64 executable; each case adds its harm.
BundleBuilder Plain(const std::string& parent, const std::string& name) {
    BundleBuilder b(parent, name);
    b.Info("CFBundleIdentifier", "com.example." + name.substr(0, name.find('.')));
    b.MachO("exe", {kCpuArm64});
    return b;
}

class HostileTreeTest : public ::testing::Test {
  protected:
    void SetUp() override { env_.Language("en_US.UTF-8"); }
    void TearDown() override { RemoveFixture(); }

    // Made by the user who scans it, so that the locked folders lock that user out.
    void MakeFixture() {
        tmp_ = std::make_unique<TempDir>();
        root_ = *tmp_ / "Applications";
        agents_ = *tmp_ / "LaunchAgents";
        MakeDirs(root_);
        MakeDirs(agents_);
    }
    void RemoveFixture() {
        if (!tmp_) return;
        // Folders made unreadable are opened up again so that everything can go.
        for (const auto& path : locked_) ::chmod(path.c_str(), 0755);
        locked_.clear();
        EXPECT_TRUE(RemoveTree(tmp_->path())) << "could not remove " << tmp_->path();
        tmp_.reset();
    }
    void BuildAndScanTheTree();

    // A folder that the scan must not be able to list (for an ordinary user).
    void Lock(const std::string& path) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        locked_.push_back(path);
    }

    EnvGuard env_;
    std::unique_ptr<TempDir> tmp_;
    std::string root_;
    std::string agents_;
    std::vector<std::string> locked_;
};

// The record of `path`, or null.
const AppRecord* Find(const RecordList& records, const std::string& path) {
    for (const auto& r : records) {
        if (r.Facts.FullPath == path) return &r;
    }
    return nullptr;
}

// What every record holds whatever its bundle was like: each field a documented value.
void ExpectWellFormed(const AppRecord& r) {
    SCOPED_TRACE(r.Facts.FullPath);
    const AppFacts& f = r.Facts;
    EXPECT_FALSE(f.DisplayName.empty());
    EXPECT_TRUE(f.InstallDate == "Unknown" || ParseRecordDate(f.InstallDate) != -1)
        << f.InstallDate;
    EXPECT_GE(f.Size, 0);
    EXPECT_FALSE(f.Vendor.empty());
    EXPECT_FALSE(f.AppStoreCategory.empty());
    EXPECT_FALSE(f.IconPath.empty());
    EXPECT_FALSE(f.Description.empty());
    EXPECT_FALSE(f.MinimumOSVersion.empty());
    EXPECT_TRUE(f.AppleScript == "Yes" || f.AppleScript == "No") << f.AppleScript;
    EXPECT_TRUE(f.IsCatalystOrIOSApp == "Yes" || f.IsCatalystOrIOSApp == "No");
    EXPECT_TRUE(f.Architecture == "Universal" || f.Architecture == "Intel" ||
                f.Architecture == "Apple Silicon" || f.Architecture == "Unknown")
        << f.Architecture;
    for (const uint8_t flag :
         {f.IsFromMacAppStore, f.uses_camera, f.uses_microphone, f.uses_location,
          f.IsCertificateExpired, f.IsNotarized, f.IsSandboxed, f.LaunchAgent, f.IsElectronApp}) {
        EXPECT_LE(flag, 1);
    }
    EXPECT_GE(f.AppTypeCode, 0);
    EXPECT_LE(f.AppTypeCode, 2);
    EXPECT_EQ(r.DisplayName, f.DisplayName);
    EXPECT_EQ(r.AppType, AppTypeWord(f.AppTypeCode));
    if (f.IconImage) {
        EXPECT_EQ(f.IconImage->rgba.size(), 4u * 24 * 24);
        // The icon service draws the large image too; the bundle's own .icns gives none.
        EXPECT_EQ(f.IconImage->rgba2x.size(), HasFileIconService() ? 4u * 48 * 48 : 0u);
    }
}

// The fields a bundle whose info dictionary cannot be read ends with.
void ExpectInfoDefaults(const AppFacts& f, const std::string& folderName, const UiText& texts) {
    SCOPED_TRACE(f.FullPath);
    EXPECT_EQ(f.DisplayName, folderName);
    EXPECT_EQ(f.Version, "");
    EXPECT_EQ(f.BundleID, "");
    EXPECT_EQ(f.Vendor, "Unknown Developer");
    EXPECT_EQ(f.AppStoreCategory, texts[98]);
    EXPECT_EQ(f.IconPath, "Icon not found");
    EXPECT_EQ(f.AppTypeCode, 0);
    EXPECT_EQ(f.Description, "No Description Available");
    EXPECT_EQ(f.AppleScript, "No");
    EXPECT_EQ(f.IsCatalystOrIOSApp, "No");
    EXPECT_EQ(f.uses_camera + f.uses_microphone + f.uses_location, 0);
    EXPECT_EQ(f.MinimumOSVersion, "11.00");
    EXPECT_EQ(f.IsElectronApp, 0);
}

// True when the file system under `dir` takes a name that is not UTF-8 (APFS refuses one).
bool AcceptsNonUtf8Names(const std::string& dir) {
    const std::string probe = dir + "/probe\xFF\xFE";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

struct ScanOutcome {
    bool finished = false;
    RecordList records;
    int64_t found = 0;
};

// Runs the engine on its own thread and waits at most `deadline`. A scan that does not end
// fails the test instead of hanging it; its thread is left behind with shared ownership of
// everything it uses.
ScanOutcome ScanWithDeadline(const std::vector<std::string>& roots, ProbeEnvironment env,
                             std::chrono::seconds deadline) {
    auto data = std::make_shared<ScanData>();
    data->WorkerCount = 4;
    auto done = std::make_shared<std::promise<int64_t>>();
    std::future<int64_t> result = done->get_future();
    std::thread([data, env, roots, done] {
        done->set_value(RunScanToCompletion(data, env, roots));
    }).detach();
    ScanOutcome outcome;
    if (result.wait_for(deadline) != std::future_status::ready) return outcome;
    outcome.finished = true;
    outcome.found = result.get();
    outcome.records = data->ScanResults;
    return outcome;
}

TEST_F(HostileTreeTest, FullScanRecordsEveryUsableBundleAndExportsParse) {
    // Unprivileged, so that the unreadable folders are unreadable also where the tests run as
    // root; without such a user the scan runs as root and reads them.
    const std::string asRoot = RunUnprivileged([this] {
        MakeFixture();
        BuildAndScanTheTree();
        RemoveFixture();
    });
    if (!asRoot.empty()) {
        std::cout << "scanning as root: " << asRoot << "\n";
        MakeFixture();
        BuildAndScanTheTree();
    }
}

void HostileTreeTest::BuildAndScanTheTree() {
    const bool root = ::geteuid() == 0;
    auto fake = std::make_shared<FakeToolRunner>();
    std::map<std::string, bool> expectRecorded;  // bundle path -> recorded?

    // A well-formed bundle, so a scan that records nothing cannot pass.
    BundleBuilder control(root_, "Control.app");
    control.Info("CFBundleName", "Control")
        .Info("CFBundleShortVersionString", "1.0")
        .Info("CFBundleIdentifier", "com.example.control")
        .MachO("exe", {kCpuX86_64, kCpuArm64})
        .Icon("AppIcon.icns", IcnsBuilder().Png("ic07", 128, {1, 2, 3, 255}).Bytes());
    const std::string controlPath = control.Build();
    expectRecorded[controlPath] = true;

    // Info.plist is a FIFO: it has no size, so the bundle is not usable and nothing opens it.
    BundleBuilder fifoInfo = Plain(root_, "FifoInfo.app");
    fifoInfo.NoInfo();
    const std::string fifoInfoPath = fifoInfo.Build();
    MakeFifo(fifoInfoPath + "/Contents/Info.plist");
    expectRecorded[fifoInfoPath] = false;

    // FIFOs wherever a probe looks for a file: beside the executable, as the icon, the
    // receipt, app.asar and a launch agent of the bundle and of the system folders. (The
    // bundle's own one sets LaunchAgent: plutil's error names the file, so the bundle path.)
    const std::string fifoFiles = Plain(root_, "FifoFiles.app").Build();
    MakeFifo(fifoFiles + "/Contents/MacOS/zz_fifo");
    MakeFifo(fifoFiles + "/Contents/Resources/AppIcon.icns");
    MakeFifo(fifoFiles + "/Contents/_MASReceipt/receipt");
    MakeFifo(fifoFiles + "/Contents/Resources/app.asar");
    MakeFifo(fifoFiles + "/Contents/Library/LaunchAgents/agent.plist");
    MakeFifo(agents_ + "/com.example.agent.plist");
    expectRecorded[fifoFiles] = true;

    // A MacOS folder holding only a FIFO: there is no binary.
    BundleBuilder fifoOnly(root_, "FifoOnly.app");
    fifoOnly.Info("CFBundleName", "FifoOnly");
    const std::string fifoOnlyPath = fifoOnly.Build();
    MakeFifo(fifoOnlyPath + "/Contents/MacOS/exe");
    expectRecorded[fifoOnlyPath] = true;

    // The components probe's folders: a framework whose Info.plist is a FIFO, a Versions/Current
    // loop, a helper folder that is a link out of the tree, a login item link to itself,
    // a FIFO as a privileged helper (listed by name, never opened) and a control character in
    // a framework's name.
    const std::string parts = Plain(root_, "Parts.app").Build();
    const std::string frameworks = parts + "/Contents/Frameworks/";
    MakeDirs(frameworks + "Fifo.framework/Resources");
    MakeFifo(frameworks + "Fifo.framework/Resources/Info.plist");
    MakeDirs(frameworks + "Loop.framework/Versions");
    MakeSymlink("Current", frameworks + "Loop.framework/Versions/Current");
    MakeSymlink("/", parts + "/Contents/Helpers");
    MakeDirs(parts + "/Contents/Library/LoginItems");
    MakeSymlink("Self.app", parts + "/Contents/Library/LoginItems/Self.app");
    MakeDirs(parts + "/Contents/Library/LaunchServices");
    MakeFifo(parts + "/Contents/Library/LaunchServices/com.example.helper");
    WriteFile(frameworks + "Bell\a.framework/Resources/Info.plist",
              PlistBuilder().String("CFBundleVersion", "1\n2").Xml());
    expectRecorded[parts] = true;

    // Link loops: a link to itself (also as the largest executable candidate), links up the
    // tree, a pair pointing at each other.
    const std::string loops = Plain(root_, "Loops.app").Build();
    MakeSymlink("self", loops + "/Contents/Resources/self");
    MakeSymlink("..", loops + "/Contents/Resources/up");
    MakeSymlink("../../..", loops + "/Contents/Resources/a/b/top");
    MakeSymlink("ping", loops + "/Contents/Resources/pong");
    MakeSymlink("pong", loops + "/Contents/Resources/ping");
    MakeSymlink("loop", loops + "/Contents/MacOS/loop");
    MakeSymlink(loops, loops + "/Contents/Resources/bundle.app");
    expectRecorded[loops] = true;

    // A 10,000-deep folder chain inside a bundle, and one in the walked tree.
    const std::string deep = Plain(root_, "Deep.app").Build();
    MakeFolderChain(deep + "/Contents/Resources/chain", kChainDepth, "d", 1000);
    MakeFolderChain(root_ + "/chain", kChainDepth, "d", 0);
    expectRecorded[deep] = true;

    // Unreadable folders: a walked folder, a bundle's MacOS and Resources folders, an
    // Info.plist without read permission. Root reads them all anyway.
    const std::string lockedFolder = root_ + "/Locked";
    const std::string hidden = Plain(lockedFolder, "Hidden.app").Build();
    expectRecorded[hidden] = root;
    const std::string lockedMacOS = Plain(root_, "LockedMacOS.app").Build();
    expectRecorded[lockedMacOS] = root;
    const std::string lockedResources = Plain(root_, "LockedResources.app").Build();
    WriteFile(lockedResources + "/Contents/Resources/inner/file", std::string(5000, 'x'));
    expectRecorded[lockedResources] = true;
    BundleBuilder lockedInfo(root_, "LockedInfo.app");
    lockedInfo.Info("CFBundleName", "Readable Name").MachO("exe", {kCpuArm64});
    const std::string lockedInfoPath = lockedInfo.Build();
    expectRecorded[lockedInfoPath] = true;

    // Names that are not UTF-8: the bundle folder (so its display name), a file inside it
    // and an Info.plist string. File systems that refuse such names (APFS) keep the string
    // case under a valid name; a valid non-ASCII name is scanned everywhere.
    const bool invalidNames = AcceptsNonUtf8Names(tmp_->path());
    const std::string badName = invalidNames ? "Bad\xFF\xFE Name.app" : "Bad Text.app";
    BundleBuilder bad(root_, badName);
    bad.MachO("exe", {kCpuX86_64});
    bad.RawInfo(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleGetInfoString</key><string>Caf\xE9 \xC0\x80 \xED\xA0\x80</string>"
        "</dict></plist>\n");
    const std::string badPath = bad.Build();
    if (invalidNames) WriteFile(badPath + "/Contents/Resources/\xC3\x28\xA0\xA1", "x");
    expectRecorded[badPath] = true;
    const std::string accented = Plain(root_, "Caf\xC3\xA9 \xC3\x9C\xC3\xB1\xC3\xAF.app").Build();
    expectRecorded[accented] = true;

    // Names made to break an export: quote, comma, tab, carriage return and line feed.
    const std::string evil = Plain(root_, "Ev\"il,\tname\r\nline.app").Build();
    expectRecorded[evil] = true;

    // A binary Info.plist whose array contains itself.
    const std::string selfRef =
        Plain(root_, "SelfRef.app").RawInfo(SelfReferencingBinaryPlist()).Build();
    expectRecorded[selfRef] = true;

    // A fat header claiming 0xFFFFFFFF slices, and one claiming more than the file holds.
    const std::string fatBomb =
        Plain(root_, "FatBomb.app").Executable("exe", FatHeader(0xFFFFFFFF, {kCpuX86_64})).Build();
    expectRecorded[fatBomb] = true;
    const std::string fatShort =
        Plain(root_, "FatShort.app").Executable("exe", FatHeader(100000, {kCpuArm64})).Build();
    expectRecorded[fatShort] = true;

    // An icon whose first chunk has length 0, and one whose chunk is shorter than its header.
    const std::string zeroChunk =
        Plain(root_, "ZeroChunk.app")
            .Icon("AppIcon.icns", IcnsBuilder().RawChunk("ic07", 0, std::string(16, '\0')).Bytes())
            .Build();
    expectRecorded[zeroChunk] = true;
    const std::string shortChunk =
        Plain(root_, "ShortChunk.app")
            .Icon("AppIcon.icns", IcnsBuilder().RawChunk("is32", 7, "abcdefgh").Bytes())
            .Build();
    expectRecorded[shortChunk] = true;

    // An empty executable.
    const std::string zeroExec = Plain(root_, "ZeroExec.app").Executable("exe", "").Build();
    expectRecorded[zeroExec] = true;

    // Huge sparse files: the largest executable candidate, and an Info.plist far past any
    // sensible size.
    const std::string sparse = Plain(root_, "Sparse.app").Build();
    ASSERT_TRUE(MakeSparseFile(sparse + "/Contents/MacOS/huge", kSparseBytes));
    expectRecorded[sparse] = true;
    BundleBuilder sparseInfo(root_, "SparseInfo.app");
    sparseInfo.NoInfo().MachO("exe", {kCpuArm64});
    const std::string sparseInfoPath = sparseInfo.Build();
    ASSERT_TRUE(MakeSparseFile(sparseInfoPath + "/Contents/Info.plist", kSparseBytes));
    expectRecorded[sparseInfoPath] = true;

    // Launch-agent property lists that are hostile in their own right.
    WriteFile(agents_ + "/self.agent.plist", SelfReferencingBinaryPlist());
    WriteFile(agents_ + "/deep.agent.plist", DeepXmlPlist(100000));

    // Tool output that is not what the tools print.
    fake->Answer("mdls", {"-name", "kMDItemUseCount", controlPath},
                 "kMDItemUseCount = 99999999999999999999999\n");
    fake->Answer("mdls", {"-name", "kMDItemLastUsedDate", controlPath},
                 "a = \xFF\xFE\r\n = b = c\n");
    fake->Answer("codesign", {"-dvvv", controlPath},
                 "Authority=  =\n" + std::string(100000, '=') + "Authority=\n");
    fake->Answer("codesign", {"-dvvv", evil}, std::string("Authority=Dev\xFF\0ID\r\n", 19));

    Lock(lockedFolder);
    Lock(lockedMacOS + "/Contents/MacOS");
    Lock(lockedResources + "/Contents/Resources");
    ASSERT_EQ(::chmod((lockedInfoPath + "/Contents/Info.plist").c_str(), 0), 0);

    // The scan, with every option on.
    static std::atomic<bool> launchAgents{true};
    ProbeEnvironment env;
    env.tools = std::make_shared<HostileTools>(fake);
    env.texts = std::make_shared<const UiText>(UiText::English());
    env.scanLaunchAgents = &launchAgents;
    env.launchAgentFolders = {agents_ + "/"};
    env.scanComponents = true;
    const auto started = std::chrono::steady_clock::now();
    const ScanOutcome scan = ScanWithDeadline({root_ + "/"}, env, kDeadline);
    ASSERT_TRUE(scan.finished) << "the scan did not finish within " << kDeadline.count() << " s";
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count() /
                         1000.0;
    RecordProperty("scan_seconds", std::to_string(seconds));

    // Every usable bundle once, nothing else.
    for (const auto& entry : expectRecorded) {
        // A named reference, not a structured binding: older Apple clang cannot capture those.
        const std::string& path = entry.first;
        const auto count =
            std::count_if(scan.records.begin(), scan.records.end(),
                          [&](const AppRecord& r) { return r.Facts.FullPath == path; });
        EXPECT_EQ(count, entry.second ? 1 : 0) << path;
    }
    std::size_t wanted = 0;
    for (const auto& [path, recorded] : expectRecorded) wanted += recorded;
    EXPECT_EQ(scan.records.size(), wanted);
    for (const AppRecord& r : scan.records) ExpectWellFormed(r);

    const UiText& texts = *env.texts;
    auto facts = [&](const std::string& path) -> const AppFacts& {
        static const AppFacts none;
        const AppRecord* r = Find(scan.records, path);
        return r != nullptr ? r->Facts : none;
    };

    // The file at the bottom of the 10,000-deep chain counts, past any path length limit:
    // the folder total opens each folder relative to its parent.
    EXPECT_GE(facts(root_ + "/Deep.app").Size, 1000);
    {
        const AppFacts& f = facts(controlPath);
        EXPECT_EQ(f.DisplayName, "Control");
        EXPECT_EQ(f.Architecture, "Universal");
        EXPECT_EQ(f.LaunchCount, INT64_MAX);                // saturated, not overflowed
        EXPECT_EQ(f.LastOpened, "\xFF\xFE");                // as printed; the exports clean it
        EXPECT_EQ(f.SignatureInfo, "Unsigned or Unknown");  // the authority text is empty
        ASSERT_TRUE(f.IconImage != nullptr);
    }
    {
        const AppFacts& f = facts(parts);
        std::vector<std::string> names;
        for (const Component& c : f.Components) names.push_back(c.Kind + " " + c.Name);
        EXPECT_EQ(names, (std::vector<std::string>{"Framework Bell\a", "Framework Fifo",
                                                   "Framework Loop", "LoginItem Self",
                                                   "PrivilegedHelper com.example.helper"}));
        ASSERT_EQ(f.Components.size(), 5u);
        EXPECT_EQ(f.Components[0].Version, "1\n2");
    }
    {
        const AppFacts& f = facts(fifoFiles);
        EXPECT_EQ(f.Architectures, "Apple Silicon");
        EXPECT_EQ(f.IconPath, "Icon not found");
        EXPECT_EQ(f.IsFromMacAppStore, 0);
        EXPECT_EQ(f.IsElectronApp, 0);
        EXPECT_EQ(f.IconImage == nullptr, !HasFileIconService());
    }
    EXPECT_EQ(facts(fifoOnlyPath).Architectures, "Binary not found");
    EXPECT_EQ(facts(fifoOnlyPath).Architecture, "Unknown");
    EXPECT_EQ(facts(loops).Architectures, "Apple Silicon");
    EXPECT_LT(facts(loops).Size, 1 << 20);
    EXPECT_EQ(facts(deep).Architectures, "Apple Silicon");
    if (root) {
        EXPECT_EQ(facts(lockedMacOS).Architectures, "Apple Silicon");
        EXPECT_GE(facts(lockedResources).Size, 5000);
        EXPECT_EQ(facts(lockedInfoPath).DisplayName, "Readable Name");
    } else {
        EXPECT_LT(facts(lockedResources).Size, 5000);
        ExpectInfoDefaults(facts(lockedInfoPath), "LockedInfo", texts);
    }
    {
        const AppFacts& f = facts(badPath);
        // Stored as the file system names it.
        EXPECT_EQ(f.DisplayName, invalidNames ? "Bad\xFF\xFE Name" : "Bad Text");
        EXPECT_EQ(f.Architectures, "64bit Intel");
        EXPECT_TRUE(IsValidUtf8(f.Description)) << f.Description;
        EXPECT_EQ(f.Description.substr(0, 3), "Caf");
    }
    EXPECT_EQ(facts(accented).DisplayName, "Caf\xC3\xA9 \xC3\x9C\xC3\xB1\xC3\xAF");
    EXPECT_EQ(facts(evil).DisplayName, "Ev\"il,\tname\r\nline");
    EXPECT_EQ(facts(evil).SignatureInfo, std::string("Dev\xFF\0ID\r", 8));
    ExpectInfoDefaults(facts(selfRef), "SelfRef", texts);
    EXPECT_EQ(facts(selfRef).Architectures, "Apple Silicon");
    EXPECT_EQ(facts(fatBomb).Architectures, "");
    EXPECT_EQ(facts(fatBomb).Architecture, "Unknown");
    EXPECT_EQ(facts(fatShort).Architectures, "Unknown CPU");
    EXPECT_EQ(facts(fatShort).Architecture, "Unknown");
    for (const std::string& path : {zeroChunk, shortChunk}) {
        EXPECT_EQ(facts(path).IconPath, path + "/Contents/Resources/AppIcon.icns");
        EXPECT_EQ(facts(path).IconImage == nullptr, !HasFileIconService()) << path;
    }
    EXPECT_EQ(facts(zeroExec).Architectures, "Binary not found");
    EXPECT_EQ(facts(sparse).Architectures, "Unknown CPU");
    EXPECT_GE(facts(sparse).Size, kSparseBytes);
    ExpectInfoDefaults(facts(sparseInfoPath), "SparseInfo", texts);
    EXPECT_EQ(facts(sparseInfoPath).Architectures, "Apple Silicon");

    // JSON: strict parse (valid UTF-8, no raw control characters), every record back.
    std::ostringstream json;
    AppListOptions everything(true);
    everything.components = true;
    ASSERT_TRUE(WriteAppListJson(json, scan.records, everything));
    const std::string jsonText = json.str();
    ASSERT_EQ(jsonText.rfind("\xEF\xBB\xBF", 0), 0u);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(jsonText.begin() + 3, jsonText.end()));
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), scan.records.size());
    for (std::size_t k = 0; k < doc.size(); ++k) {
        std::string path = SanitizeUtf8(scan.records[k].Facts.FullPath);
        path.erase(std::remove(path.begin(), path.end(), '\r'), path.end());
        EXPECT_EQ(doc[k]["FullPath"], path);
        EXPECT_EQ(doc[k].size(), 29u + 6u);  // and the six components keys
    }

    // CSV in both option states: every line a strict record of 25 or 26 fields.
    for (const bool agents : {false, true}) {
        std::ostringstream csv;
        ASSERT_TRUE(WriteAppListCsv(csv, scan.records, agents));
        const std::string csvText = csv.str();
        const auto lines = SplitCsvLines(csvText);
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(lines->size(), scan.records.size() + 1);
        for (std::size_t k = 0; k < lines->size(); ++k) {
            const auto fields = ReadCsvLine((*lines)[k]);
            ASSERT_TRUE(fields.has_value()) << "line " << k << ": " << (*lines)[k];
            EXPECT_EQ(fields->size(), agents ? 26u : 25u) << "line " << k;
            if (k > 0) {
                EXPECT_EQ((*fields)[23].text, CsvTextFilter(scan.records[k - 1].Facts.FullPath));
            }
        }
    }
}

}  // namespace
}  // namespace pivra::testing
