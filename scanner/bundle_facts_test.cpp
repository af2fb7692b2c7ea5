/*
 * Runs ProbeBundle and its separate steps on bundles built in a temporary folder and compares the
 * resulting records. The fixture supplies a fake tool runner, English texts, an icon cache and a
 * launch-agent switch that starts off; a test changes env before probing to try another setting.
 * Table tests build one bundle per row, so each row needs a folder name or parent of its own. The
 * later tests use pipes, broken files and very deep folders to show that a probe still returns.
 * Icon checks depend on HasFileIconService, because the image source differs.
 */
#include "scanner/bundle_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>

#include "platform/file_icon.h"
#include "scanner/folder_size.h"
#include "scanner/info_plist.h"
#include "scanner/launch_agents.h"
#include "scanner/process_tool_runner.h"
#include "scanner/scan_data.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "text/format.h"

namespace pivra {
namespace {

using namespace pivra::testing;

constexpr const char* kCategoryDefault = "Unknown (usually only App Store Apps have this)";

// Holds what env points to. data and launchAgents are declared before env and so outlive it, which
// its raw pointers need. A test that replaces env.tools or env.texts affects the probes that
// follow, since Probe passes env by reference.
class BundleFacts : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = std::make_shared<FakeToolRunner>();
        // fake keeps its own handle to the same object, so tests can script answers and read the
        // call list after env has been used.
        env.tools = fake;
        env.texts = std::make_shared<const UiText>(UiText::English());
        env.data = &data;
        env.scanLaunchAgents = &launchAgents;
        // A folder that does not exist keeps the real launch agents of the machine out of the
        // results. An empty list would not do: ProbeBundle then falls back to
        // LaunchAgentFolders(HomeFolder()).
        env.launchAgentFolders = {dir / "NoSuchFolder/"};
        language.Language("en_US.UTF-8");
    }
    AppFacts Probe(const std::string& path) {
        AppFacts facts;
        ProbeBundle(path, facts, env);
        return facts;
    }
    InfoDictionary Info(BundleBuilder& b) { return InfoDictionary::Load(b.Build()); }

    TempDir dir;
    ScanData data;
    std::atomic<bool> launchAgents{false};
    std::shared_ptr<FakeToolRunner> fake;
    ProbeEnvironment env;
    EnvGuard language;
};

// Gives the sources values that differ from the defaults, so a step that is skipped or writes to
// the wrong field shows up. The microphone key is left out, which tells the three privacy flags
// apart.
TEST_F(BundleFacts, EveryFieldOfAFullBundle) {
    BundleBuilder b(dir.path(), "Tool.app");
    b.Info("CFBundleDisplayName", "Tool Pro").Info("CFBundleName", "Tool");
    b.Info("CFBundleShortVersionString", "2.1").Info("CFBundleIdentifier", "com.panic.Tool");
    b.Info("LSApplicationCategoryType", "public.app-category.developer-tools");
    b.Info("CFBundleIconFile", "Tool").InfoBool("LSUIElement", true);
    b.Info("CFBundleGetInfoString", "Tool 2.1, (c) Panic").InfoBool("NSAppleScriptEnabled", true);
    b.InfoInts("UIDeviceFamily", {2}).Info("NSCameraUsageDescription", "Video calls");
    b.Info("NSLocationWhenInUseUsageDescription", "Maps").Info("LSMinimumSystemVersion", "13.0");
    b.MachO("Tool", {kCpuX86_64, kCpuArm64});
    b.Icon("Tool.icns", IcnsBuilder().Png("icp5", 32, {1, 2, 3, 255}).Bytes());
    b.Receipt("r").File("Contents/Resources/app.asar", "asar");
    // Built before the time stamp is set, because creating entries inside the folder would change
    // its modification time again.
    const std::string path = b.Build();
    const std::string icon = path + "/Contents/Resources/Tool.icns";
    ::utimbuf times{1700000000, 1700000000};
    ::utime(path.c_str(), &times);

    // Answers are registered for the full argument list, path included, so they also check how
    // ProbeBundle calls the tools.
    fake->Answer("mdls", {"-name", "kMDItemLastUsedDate", path},
                 "kMDItemLastUsedDate = 2024-03-12 10:11:12 +0000\n");
    fake->Answer("mdls", {"-name", "kMDItemUseCount", path}, "kMDItemUseCount = 17\n");
    fake->Answer("codesign", {"-d", "--entitlements", ":-", path},
                 "<key>com.apple.security.app-sandbox</key><true/>\n");
    fake->Answer("codesign", {"-dvvv", path},
                 "Authority=Developer ID Application: Panic Inc (VE8FC488U5)\n"
                 "Notarization Ticket=stapled\n");

    const AppFacts f = Probe(path);
    EXPECT_EQ(f.FullPath, path);
    ASSERT_TRUE(f.IconImage);
    if (!HasFileIconService()) {
        EXPECT_EQ(f.IconImage->rgba[0], 1);  // drawn from the .icns
    }
    EXPECT_EQ(f.DisplayName, "Tool Pro");
    EXPECT_EQ(f.Version, "2.1");
    // The expected text goes through the same formatter, which keeps the test independent of the
    // machine's time zone.
    EXPECT_EQ(f.InstallDate, FormatRecordDate(1700000000));
    EXPECT_EQ(f.LastOpened, "2024-03-12 10:11:12 +0000");
    EXPECT_EQ(f.Size, FolderTotal(path));
    EXPECT_GT(f.Size, 4096);
    // The vendor is looked up from the bundle identifier and the signer below comes from the
    // codesign answer, so the two spellings may differ.
    EXPECT_EQ(f.Vendor, "Panic, Inc.");
    EXPECT_EQ(f.AppStoreCategory, "Developer Tools");
    EXPECT_EQ(f.IconPath, icon);
    EXPECT_EQ(f.AppTypeCode, 1);
    EXPECT_EQ(f.Description, "Tool 2.1, (c) Panic");
    EXPECT_EQ(f.AppleScript, "Yes");
    EXPECT_EQ(f.LaunchCount, 17);
    EXPECT_EQ(f.IsFromMacAppStore, 1);
    EXPECT_EQ(f.IsSandboxed, 1);
    EXPECT_EQ(f.BundleID, "com.panic.Tool");
    EXPECT_EQ(f.IsCatalystOrIOSApp, "Yes");
    EXPECT_EQ(f.uses_camera, 1);
    EXPECT_EQ(f.uses_microphone, 0);
    EXPECT_EQ(f.uses_location, 1);
    EXPECT_EQ(f.Architectures, "64bit Intel, Apple Silicon");
    EXPECT_EQ(f.Architecture, "Universal");
    EXPECT_EQ(f.SignatureInfo, "Developer ID : Panic Inc (VE8FC488U5)");
    EXPECT_EQ(f.IsCertificateExpired, 0);
    EXPECT_EQ(f.IsNotarized, 1);
    // 0 because the fixture's switch is off; the step is not run.
    EXPECT_EQ(f.LaunchAgent, 0);
    EXPECT_EQ(f.IsElectronApp, 1);
    EXPECT_EQ(f.MinimumOSVersion, "13.0");
    EXPECT_EQ(f.BuildVersion, "");
    std::lock_guard lock(data.ResultsMutex);
    EXPECT_EQ(data.IconCache.at(path), f.IconImage);
}

// Asks IconServiceMayRead directly, so it gives the same result on desktops with and without an
// icon service. A missing file is accepted, as Bare.app shows; a pipe, a device or an oversized
// file is refused.
TEST_F(BundleFacts, IconServiceIsSparedFilesThatCouldHangOrSwampIt) {
    const std::string plain =
        BundleBuilder(dir.path(), "Plain.app")
            .Info("CFBundleIconFile", "Tool")
            .Icon("Tool.icns", IcnsBuilder().Png("icp5", 32, {1, 2, 3, 255}).Bytes())
            .Build();
    const std::string bare = BundleBuilder(dir.path(), "Bare.app").NoInfo().Build();
    const std::string fifoInfo = BundleBuilder(dir.path(), "FifoInfo.app").NoInfo().Build();
    MakeFifo(fifoInfo + "/Contents/Info.plist");
    const std::string fifoIcon =
        BundleBuilder(dir.path(), "FifoIcon.app").Info("CFBundleIconFile", "Pipe").Build();
    MakeFifo(fifoIcon + "/Contents/Resources/Pipe.icns");
    const std::string fifoCatalog = BundleBuilder(dir.path(), "FifoCatalog.app").Build();
    MakeFifo(fifoCatalog + "/Contents/Resources/Assets.car");
    const std::string hugeInfo = BundleBuilder(dir.path(), "HugeInfo.app").NoInfo().Build();
    WriteFile(hugeInfo + "/Contents/Info.plist", std::string(kMaxPlistBytes + 1, ' '));
    const std::string deviceIcon =
        BundleBuilder(dir.path(), "DeviceIcon.app").Info("CFBundleIconFile", "Zero.icns").Build();
    // stat follows the link to a character device, which is not a regular file, so the size limit
    // is not even consulted.
    MakeSymlink("/dev/zero", deviceIcon + "/Contents/Resources/Zero.icns");

    const struct {
        const std::string& path;
        bool mayRead;
    } cases[] = {{plain, true},        {bare, true},      {fifoInfo, false}, {fifoIcon, false},
                 {fifoCatalog, false}, {hugeInfo, false}, {deviceIcon, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IconServiceMayRead(c.path, InfoDictionary::Load(c.path)), c.mayRead) << c.path;
    }
}

TEST_F(BundleFacts, IconOutsideTheBundleIsNotRead) {
    // With a service, LoadBundleIcon returns before it reaches its check for "..", so there is
    // nothing to test.
    if (HasFileIconService()) GTEST_SKIP() << "icons come from the desktop's icon service";
    // The path is reported as named, but the file outside Resources is never decoded.
    const std::string path = BundleBuilder(dir.path() + "/out", "Out.app")
                                 .Info("CFBundleIconFile", "../../../Elsewhere")
                                 .Icon("../../../Elsewhere.icns",
                                       IcnsBuilder().Png("icp5", 32, {1, 2, 3, 255}).Bytes())
                                 .Build();
    const AppFacts f = Probe(path);
    // Three steps up from Resources pass Contents and Out.app and end in the "out" folder, where
    // the builder has put the icon. IconPathFor finds it there and reports it; the null image
    // shows that it was not decoded.
    EXPECT_EQ(f.IconPath, path + "/Contents/Resources/../../../Elsewhere.icns");
    EXPECT_EQ(f.IconImage, nullptr);
}

TEST_F(BundleFacts, EmptyBundleGivesEveryDefault) {
    const std::string path = BundleBuilder(dir.path(), "Bare.app").NoInfo().Build();
    const AppFacts f = Probe(path);
    // The desktop's icon service shows a generic icon for a bundle without one.
    EXPECT_EQ(f.IconImage == nullptr, !HasFileIconService());
    EXPECT_EQ(f.DisplayName, "Bare");
    EXPECT_EQ(f.Version, "");
    EXPECT_EQ(f.LastOpened, "Unknown");
    EXPECT_EQ(f.Size, 0);
    EXPECT_EQ(f.Vendor, "Unknown Developer");
    EXPECT_EQ(f.AppStoreCategory, kCategoryDefault);
    EXPECT_EQ(f.IconPath, "Icon not found");
    EXPECT_EQ(f.AppTypeCode, 0);
    EXPECT_EQ(f.Description, "No Description Available");
    EXPECT_EQ(f.AppleScript, "No");
    EXPECT_EQ(f.LaunchCount, 0);
    EXPECT_EQ(f.IsFromMacAppStore, 0);
    EXPECT_EQ(f.IsSandboxed, 0);
    EXPECT_EQ(f.BundleID, "");
    EXPECT_EQ(f.IsCatalystOrIOSApp, "No");
    EXPECT_EQ(f.uses_camera + f.uses_microphone + f.uses_location, 0);
    EXPECT_EQ(f.Architectures, "Binary not found");
    EXPECT_EQ(f.Architecture, "Unknown");
    EXPECT_EQ(f.SignatureInfo, "Unsigned or Unknown");
    EXPECT_EQ(f.IsElectronApp, 0);
    EXPECT_EQ(f.MinimumOSVersion, "11.00");
}

TEST_F(BundleFacts, WordsFollowTheLanguageOfTheMoment) {
    const std::string path =
        BundleBuilder(dir.path(), "A.app").Info("NSAppleScriptEnabled", "YES").Build();
    // Two sources change together: YesNoText goes by the environment's language, while the
    // category default comes from the texts in env. Setting just one would give a record in mixed
    // languages.
    language.Language("de_AT.UTF-8");
    env.texts = std::make_shared<const UiText>(UiText::German());
    const AppFacts f = Probe(path);
    EXPECT_EQ(f.AppleScript, "Ja");
    EXPECT_EQ(f.IsCatalystOrIOSApp, "Nein");
    EXPECT_EQ(f.AppStoreCategory, "Unbekannt (meist nur App-Store-Apps haben das)");
}

// The last dot has to be followed by something that looks like an extension: not nothing, and no
// space. A dot in first place is not one either, so ".app" stays whole.
TEST_F(BundleFacts, DisplayNameFallbacks) {
    EXPECT_EQ(FolderDisplayName("/A/Foo.app"), "Foo");
    EXPECT_EQ(FolderDisplayName("/A/My Tool.app"), "My Tool");
    EXPECT_EQ(FolderDisplayName("/A/.app"), ".app");
    EXPECT_EQ(FolderDisplayName("/A/Name."), "Name.");
    EXPECT_EQ(FolderDisplayName("/A/v1.0 beta"), "v1.0 beta");
    EXPECT_EQ(FolderDisplayName("/A/a.b.c"), "a.b");

    auto name = [&](BundleBuilder b) { return Probe(b.Build()).DisplayName; };
    EXPECT_EQ(name(BundleBuilder(dir.path(), "N1.app").Info("CFBundleName", "Short")), "Short");
    EXPECT_EQ(name(BundleBuilder(dir.path(), "N2.app")
                       .Info("CFBundleDisplayName", "")
                       .Info("CFBundleName", "Short")),
              "Unnamed");
}

TEST_F(BundleFacts, TypeAppleScriptAndCatalystTables) {
    struct Case {
        const char* name;
        std::function<void(BundleBuilder&)> keys;
        int64_t type;
        const char* script;
        const char* catalyst;
    };
    // The rules for truth differ by key. LSUIElement takes "1" and "true" in any case but not
    // "YES"; the AppleScript key takes "yes" in any case and "1" but not "true". A boolean true
    // satisfies both, and an LSUIElement of false still blocks NSUIElement. For the platform list
    // "iPhoneOS" matches and "ios" does not.
    const std::vector<Case> cases = {
        {"none", [](BundleBuilder&) {}, 0, "No", "No"},
        {"LSUIElement true", [](BundleBuilder& b) { b.InfoBool("LSUIElement", true); }, 1, "No",
         "No"},
        {"LSUIElement string TRUE", [](BundleBuilder& b) { b.Info("LSUIElement", "TRUE"); }, 1,
         "No", "No"},
        {"LSUIElement YES is not recognised",
         [](BundleBuilder& b) { b.Info("LSUIElement", "YES"); }, 0, "No", "No"},
        {"LSUIElement false hides NSUIElement",
         [](BundleBuilder& b) { b.InfoBool("LSUIElement", false).InfoBool("NSUIElement", true); },
         0, "No", "No"},
        {"NSUIElement alone", [](BundleBuilder& b) { b.Info("NSUIElement", "1"); }, 1, "No", "No"},
        {"background only", [](BundleBuilder& b) { b.InfoBool("LSBackgroundOnly", true); }, 2, "No",
         "No"},
        {"AppleScript string yes", [](BundleBuilder& b) { b.Info("NSAppleScriptEnabled", "yes"); },
         0, "Yes", "No"},
        {"AppleScript string true is no",
         [](BundleBuilder& b) { b.Info("NSAppleScriptEnabled", "true"); }, 0, "No", "No"},
        {"iPhone OS required", [](BundleBuilder& b) { b.InfoBool("LSRequiresIPhoneOS", true); }, 0,
         "No", "Yes"},
        {"device family 1", [](BundleBuilder& b) { b.InfoInts("UIDeviceFamily", {1}); }, 0, "No",
         "Yes"},
        {"device family 6 only", [](BundleBuilder& b) { b.InfoInts("UIDeviceFamily", {6}); }, 0,
         "No", "No"},
        {"platform iPhoneOS",
         [](BundleBuilder& b) { b.InfoStrings("CFBundleSupportedPlatforms", {"iPhoneOS"}); }, 0,
         "No", "Yes"},
        {"platform ios in lower case",
         [](BundleBuilder& b) { b.InfoStrings("CFBundleSupportedPlatforms", {"ios"}); }, 0, "No",
         "No"},
        {"platform Mac Catalyst",
         [](BundleBuilder& b) { b.Info("CFBundleSupportedPlatforms", "Mac Catalyst"); }, 0, "No",
         "Yes"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Numbered names T0.app, T1.app and so on keep the keys of one row out of the next bundle.
        BundleBuilder b(dir.path(), "T" + std::to_string(n++) + ".app");
        c.keys(b);
        const AppFacts f = Probe(b.Build());
        EXPECT_EQ(f.AppTypeCode, c.type) << c.name;
        EXPECT_EQ(f.AppleScript, c.script) << c.name;
        EXPECT_EQ(f.IsCatalystOrIOSApp, c.catalyst) << c.name;
    }
}

TEST_F(BundleFacts, IconPathRule) {
    const std::string res = "/Contents/Resources/";
    struct Case {
        const char* iconKey;   // nullptr: key missing
        const char* file;      // created with content; nullptr: none
        const char* expected;  // relative to the bundle, or "Icon not found"
    };
    // The extension test ignores case, so "AppIcon.ICNS" stays as named, while "Icon.png" and
    // "My.Icon x" get ".icns" added. The last row shows that a name with ".." is reported as it
    // stands; refusing to decode it is left to LoadBundleIcon.
    const Case cases[] = {
        {nullptr, "AppIcon.icns", "AppIcon.icns"},
        {"Unknown", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon.ICNS", "AppIcon.ICNS", "AppIcon.ICNS"},
        {"Icon.png", "Icon.png.icns", "Icon.png.icns"},
        {"My.Icon x", "My.Icon x.icns", "My.Icon x.icns"},
        {"Missing", nullptr, "Icon not found"},
        {"../../../../escape", "../../../../escape.icns", "../../../../escape.icns"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The extra folder level gives each row its own bundle and keeps the climbing name inside
        // the temporary folder: four steps up from Resources pass Contents, I.app and i7 and end
        // in dir.
        BundleBuilder b(dir.path() + "/i" + std::to_string(n++), "I.app");
        if (c.iconKey != nullptr) b.Info("CFBundleIconFile", c.iconKey);
        if (c.file != nullptr) b.Icon(c.file, "x");
        const std::string path = b.Build();
        const std::string expected =
            std::string(c.expected) == "Icon not found" ? c.expected : path + res + c.expected;
        EXPECT_EQ(IconPathFor(path, InfoDictionary::Load(path)), expected) << c.iconKey;
    }
    // An empty file or a folder of that name is not an icon.
    const std::string empty = BundleBuilder(dir.path(), "E.app").Icon("AppIcon.icns", "").Build();
    EXPECT_EQ(IconPathFor(empty, InfoDictionary::Load(empty)), "Icon not found");
    const std::string folder = BundleBuilder(dir.path(), "F.app").Build();
    MakeDirs(folder + res + "AppIcon.icns");
    EXPECT_EQ(IconPathFor(folder, InfoDictionary::Load(folder)), "Icon not found");
}

TEST_F(BundleFacts, CategoryTable) {
    const UiText texts = UiText::English();
    EXPECT_EQ(CategoryName("public.app-category.graphics-design", texts), "Graphics & Design");
    EXPECT_EQ(CategoryName("public.app-category.healthcare-fitness", texts),
              "Healthcare & Fitness");
    EXPECT_EQ(CategoryName("public.app-category.video", texts), "Video");
    EXPECT_EQ(CategoryName("public.app-category.Video", texts), kCategoryDefault);
    EXPECT_EQ(CategoryName("", texts), kCategoryDefault);
    EXPECT_EQ(CategoryName("Unnamed", texts), kCategoryDefault);
}

TEST_F(BundleFacts, ElectronTest) {
    struct Case {
        const char* name;
        std::function<void(BundleBuilder&)> setup;
        bool electron;
    };
    // A binary property list with the same executable name gives false because the search looks
    // for XML tags in the raw bytes. The name is trimmed and compared without case, so "  ELECTRON
    // " counts, but a value without a closing tag does not.
    const std::vector<Case> cases = {
        {"package.json", [](BundleBuilder& b) { b.File("Contents/Resources/package.json", "{}"); },
         true},
        {"empty package.json",
         [](BundleBuilder& b) { b.File("Contents/Resources/package.json", ""); }, false},
        {"app.asar folder",
         [](BundleBuilder& b) { b.File("Contents/Resources/app.asar/index.js", "x"); }, false},
        {"xml executable Electron",
         [](BundleBuilder& b) { b.Info("CFBundleExecutable", "Electron"); }, true},
        {"binary executable Electron",
         [](BundleBuilder& b) { b.Info("CFBundleExecutable", "Electron").BinaryInfo(); }, false},
        {"xml other executable", [](BundleBuilder& b) { b.Info("CFBundleExecutable", "Tool"); },
         false},
        {"spaces around the name",
         [](BundleBuilder& b) {
             b.RawInfo(
                 "<plist><dict><key>CFBundleExecutable</key><string>  ELECTRON "
                 "</string></dict></plist>");
         },
         true},
        {"no closing tag",
         [](BundleBuilder& b) { b.RawInfo("<key>CFBundleExecutable</key><string>Electron"); },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        BundleBuilder b(dir.path(), "E" + std::to_string(n++) + ".app");
        c.setup(b);
        EXPECT_EQ(IsElectronBundle(b.Build()), c.electron) << c.name;
    }
}

TEST_F(BundleFacts, FolderTotalFollowsFileLinksOnly) {
    const std::string path = BundleBuilder(dir.path(), "S.app").NoInfo().Build();
    WriteFile(path + "/Contents/a", std::string(100, 'a'));
    WriteFile(path + "/Contents/.hidden", std::string(10, 'h'));
    // Lies outside the bundle and is reached by two links: the link to the file counts its 5,000
    // bytes, the link to its folder adds nothing, so the file is not counted twice.
    WriteFile(dir / "outside/big", std::string(5000, 'b'));
    MakeSymlink(dir / "outside/big", path + "/Contents/link-to-file");
    MakeSymlink(dir / "outside", path + "/Contents/link-to-folder");
    MakeSymlink(dir / "nowhere", path + "/Contents/dangling");
    MakeFifo(path + "/Contents/fifo");
    // 100 + 10 + 5,000: the hidden file counts, and the folder link, the dangling link and the
    // pipe add 0.
    EXPECT_EQ(FolderTotal(path), 5110);
    EXPECT_EQ(FolderTotal(dir / "missing"), 0);
}

// A walk that used one stack frame or one open folder per level could fail at this depth, so the
// whole probe runs on a stack like a worker's.
TEST_F(BundleFacts, DeepFolderChainOnAWorkerStack) {
    const std::string path = BundleBuilder(dir.path(), "Deep.app").NoInfo().Build();
    MakeFolderChain(path + "/Contents", 10000, "d", 7);
    MakeFolderChain(path + "/Contents/short", 50, "d", 11);
    AppFacts facts;
    ASSERT_TRUE(RunOnWorkerStack([&] { ProbeBundle(path, facts, env); }));
    // The bottom of the 10,000-deep chain lies far past the path length limit and counts.
    EXPECT_EQ(facts.Size, FolderTotal(path));
    EXPECT_GE(facts.Size, 7 + 11);
    // Measured alone, the deep chain gives exactly its 7 bytes, so the short one cannot hide a
    // miss.
    EXPECT_EQ(FolderTotal(path + "/Contents/d"), 7);
}

TEST_F(BundleFacts, HostileBundlesGiveDefaults) {
    const std::string fifoInfo = BundleBuilder(dir.path(), "FifoInfo.app").NoInfo().Build();
    // Pipes without a writer stand in three places that different steps read: the dictionary, the
    // executable folder and the icon. Opening one in the ordinary way would block the test.
    MakeFifo(fifoInfo + "/Contents/Info.plist");
    MakeFifo(fifoInfo + "/Contents/MacOS/pipe");
    MakeFifo(fifoInfo + "/Contents/Resources/AppIcon.icns");
    // 100,000 arrays are opened and none is closed, which could exhaust the stack of a parser that
    // recursed for each level.
    std::string deep = "<plist>";
    for (int k = 0; k < 100000; ++k) deep += "<array>";
    const std::string deepInfo = BundleBuilder(dir.path(), "DeepInfo.app").RawInfo(deep).Build();
    const std::string selfRef =
        BundleBuilder(dir.path(), "SelfRef.app")
            .RawInfo(std::string("bplist00\xA1\x00\x08", 11) + std::string(6, '\0') +
                     std::string("\x01\x01", 2) + std::string(7, '\0') + "\x01" +
                     std::string(8, '\0') + std::string(7, '\0') + "\x0A")
            .Build();
    const std::string badIcon =
        BundleBuilder(dir.path(), "BadIcon.app")
            .Icon("AppIcon.icns", IcnsBuilder().RawChunk("ic07", 0xFFFFFFF0, "x").Bytes())
            .Build();
    ASSERT_TRUE(RunOnWorkerStack([&] {
        for (const std::string& path : {fifoInfo, deepInfo, selfRef, badIcon}) {
            AppFacts f;
            ProbeBundle(path, f, env);
            // The icon service is not handed a bundle whose Info.plist is a FIFO.
            const bool served = HasFileIconService() && path != fifoInfo;
            // Without a service no image is expected for any of the four: two bundles are given no
            // icon file, one has a pipe in its place and one a broken file.
            EXPECT_EQ(f.IconImage == nullptr, !served) << path;
            EXPECT_EQ(f.MinimumOSVersion, "11.00") << path;
            EXPECT_EQ(f.Vendor, "Unknown Developer") << path;
        }
    }));
}

TEST_F(BundleFacts, IconCacheEntryIsReplaced) {
    const std::string path =
        BundleBuilder(dir.path(), "Icon.app")
            .Icon("AppIcon.icns", IcnsBuilder().Png("icp5", 32, {9, 9, 9, 255}).Bytes())
            .Build();
    const AppFacts first = Probe(path);
    std::weak_ptr<const IconImage> old = first.IconImage;
    const AppFacts second = Probe(path);
    {
        std::lock_guard lock(data.ResultsMutex);
        EXPECT_EQ(data.IconCache.size(), 1u);
        EXPECT_EQ(data.IconCache.at(path), second.IconImage);
    }
    // first still holds its image, so the two addresses cannot be equal through reuse of freed
    // memory.
    EXPECT_NE(first.IconImage, second.IconImage);
    AppFacts released = first;
    released.IconImage.reset();
    EXPECT_FALSE(old.expired());  // `first` still holds it: released with its last holder

    // Without a ScanData the icon is still drawn.
    env.data = nullptr;
    EXPECT_TRUE(Probe(path).IconImage);
}

// Changes one condition at a time: option off, option on, then no option pointer at all.
TEST_F(BundleFacts, LaunchAgentStepOnlyWithTheOption) {
    MakeDirs(dir / "Agents");
    env.launchAgentFolders = {dir / "Agents/"};
    // Neither the file name nor /bin/true refers to the bundle; just "com.example.app.helper"
    // contains its identifier "com.example.app".
    WriteFile(dir / "Agents/com.example.helper.plist",
              LaunchAgentPlist("com.example.app.helper", "/bin/true"));
    env.tools = std::shared_ptr<ToolRunner>(MakeInProcessToolRunner());
    env.agentCache = std::make_shared<LaunchAgentCache>();
    const std::string path =
        BundleBuilder(dir.path(), "Ag.app").Info("CFBundleIdentifier", "com.example.app").Build();
    EXPECT_EQ(Probe(path).LaunchAgent, 0);
    EXPECT_EQ(env.agentCache->Size(), 0u);  // nothing read with the option off
    // env holds a pointer to this atomic, so the next probe sees the change without a new
    // environment.
    launchAgents = true;
    EXPECT_EQ(Probe(path).LaunchAgent, 1);
    // A null pointer reads as off even though the flag itself is still true.
    env.scanLaunchAgents = nullptr;
    EXPECT_EQ(Probe(path).LaunchAgent, 0);
}

TEST_F(BundleFacts, ToolCallsAreExactlyThese) {
    const std::string path = BundleBuilder(dir.path(), "Calls.app").Build();
    Probe(path);
    // Compares the whole list, so an extra call, a missing one or another order fails. Launch
    // agents, components and the full signature check are off here and must start no tool.
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{
                                 "mdls -name kMDItemLastUsedDate " + path,
                                 "mdls -name kMDItemUseCount " + path,
                                 "codesign -d --entitlements :- " + path,
                                 "codesign -dvvv " + path,
                             }));
}

}  // namespace
}  // namespace pivra
