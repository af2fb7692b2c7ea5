/*
 * Builds throwaway app bundles on disk, probes them and compares the resulting facts with literal
 * expectations. Most tests take the same path: BundleBuilder and the file helpers lay out a
 * bundle, ProbeAt loads its info dictionary and runs ProbeComponents, and Listing flattens the
 * components to text, so that one comparison covers both content and order. The tables kCases and
 * kUpdaterCases feed the two parameterised tests, while the cap, the text limits and the Electron
 * layout have tests of their own. The last test goes through ProbeBundle instead, to check the
 * switch that turns the probe on. Tests that touch the disk each make their own TempDir and share
 * no state.
 */
#include "scanner/components.h"

#include <gtest/gtest.h>

#include <functional>

#include "scanner/bundle_facts.h"
#include "scanner/info_plist.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using namespace pivra::testing;

// An empty argument leaves its key out altogether instead of writing an empty string, so
// BundleInfo("", "1") gives a list with a version and no identifier.
std::string BundleInfo(const std::string& id, const std::string& version) {
    PlistBuilder p;
    if (!id.empty()) p.String("CFBundleIdentifier", id);
    if (!version.empty()) p.String("CFBundleShortVersionString", version);
    return p.Xml();
}

// A versioned framework as Xcode lays it out: Versions/A holds the files, Versions/Current
// and Resources are links.
void WriteFramework(const std::string& bundle, const std::string& name, const std::string& info) {
    const std::string fw = bundle + "/Contents/Frameworks/" + name + ".framework";
    WriteFile(fw + "/Versions/A/Resources/Info.plist", info);
    // Both link targets are relative to the folder that holds the link. Resources therefore leads
    // through Versions/Current to Versions/A/Resources, two hops that stay inside the bundle and
    // so may be followed.
    MakeSymlink("A", fw + "/Versions/Current");
    MakeSymlink("Versions/Current/Resources", fw + "/Resources");
}

// Kind, name, identifier, version and path of each component, one a line.
std::string Listing(const AppFacts& f) {
    // Empty fields keep their bars, so a library without identifier or version reads
    // "Library|libz.1.dylib|||Contents/...". The extension point is the exception: its bar appears
    // only when it is set.
    std::string out;
    for (const Component& c : f.Components) {
        out += c.Kind + "|" + c.Name + "|" + c.Identifier + "|" + c.Version + "|" + c.Path;
        if (!c.ExtensionPoint.empty()) out += "|" + c.ExtensionPoint;
        out += "\n";
    }
    return out;
}

// The facts start out fresh, so whatever a test finds in them was put there by this one probe. The
// path must come without a trailing slash, as ProbeComponents asks.
AppFacts ProbeAt(const std::string& path) {
    AppFacts facts;
    ProbeComponents(path, InfoDictionary::Load(path), facts);
    return facts;
}

// One row of kCases. `info` may be null and runs before the bundle is built, while keys can still
// be added; `insides` runs on the built folder and must be set, since the test calls it unchecked.
// `listing` is the exact text expected from Listing, order included.
struct Case {
    const char* name;
    // Writes the bundle's insides below `app` (the bundle is built first); `outside` is a
    // folder beside the bundle.
    std::function<void(BundleBuilder& b)> info;
    std::function<void(const std::string& app, const std::string& outside)> insides;
    std::string listing;
};

class Components : public ::testing::TestWithParam<Case> {};

TEST_P(Components, ListsWhatTheBundleCarries) {
    const Case& c = GetParam();
    TempDir dir;
    BundleBuilder b(dir.path(), "App.app");
    b.Info("CFBundleName", "App");
    // Calling an empty std::function throws, so rows that pass nullptr skip this step.
    if (c.info) c.info(b);
    const std::string app = b.Build();
    // The folder lies beside App.app in the same temporary folder. That is why "../../../outside",
    // seen from App.app/Contents/Frameworks, climbs out of the bundle and lands here.
    MakeDirs(dir / "outside");
    c.insides(app, dir / "outside");
    const AppFacts f = ProbeAt(app);
    // Must hold even for the row with no components: the flag tells a bundle that was searched and
    // had none from one that was not searched.
    EXPECT_TRUE(f.ComponentsScanned);
    EXPECT_EQ(Listing(f), c.listing);
}

const Case kCases[] = {
    {"Nothing", nullptr, [](const std::string&, const std::string&) {}, ""},
    {"EveryKindInItsFolder", nullptr,
     [](const std::string& app, const std::string&) {
         // No display name is written, so the expected "Tool" is the folder name without its
         // extension.
         WriteFile(app + "/Contents/Helpers/Tool.app/Contents/Info.plist",
                   BundleInfo("com.acme.tool", "1.0"));
         WriteFile(app + "/Contents/Library/LoginItems/Start.app/Contents/Info.plist",
                   BundleInfo("com.acme.start", "2"));
         // A privileged helper is a plain file without a property list here: the whole file name
         // becomes its name, dots included, and identifier and version stay empty.
         WriteFile(app + "/Contents/Library/LaunchServices/com.acme.helper", "\xCF\xFA\xED\xFE");
         WriteFile(app +
                       "/Contents/Library/SystemExtensions/Net.systemextension/Contents/"
                       "Info.plist",
                   BundleInfo("com.acme.net", "3"));
         WriteFile(app + "/Contents/XPCServices/Fetch.xpc/Contents/Info.plist",
                   BundleInfo("com.acme.fetch", ""));
         PlistBuilder share;
         // Without CFBundleShortVersionString the version falls back to CFBundleVersion, hence 44
         // in the expected row.
         share.String("CFBundleIdentifier", "com.acme.share").String("CFBundleVersion", "44");
         share.Dict("NSExtension", PlistBuilder().String("NSExtensionPointIdentifier",
                                                         "com.apple.share-services"));
         WriteFile(app + "/Contents/PlugIns/Share.appex/Contents/Info.plist", share.Xml());
         // Not components: other plug-in kinds, hidden files, plain files in Frameworks.
         MakeDirs(app + "/Contents/PlugIns/Old.bundle");
         WriteFile(app + "/Contents/Frameworks/.DS_Store", "x");
         WriteFile(app + "/Contents/Frameworks/notes.txt", "x");
         // A library keeps its extension in its name, unlike the bundles around it.
         WriteFile(app + "/Contents/Frameworks/libz.1.dylib", "x");
     },
     "Library|libz.1.dylib|||Contents/Frameworks/libz.1.dylib\n"
     "HelperApp|Tool|com.acme.tool|1.0|Contents/Helpers/Tool.app\n"
     "LoginItem|Start|com.acme.start|2|Contents/Library/LoginItems/Start.app\n"
     "PrivilegedHelper|com.acme.helper|||Contents/Library/LaunchServices/com.acme.helper\n"
     "SystemExtension|Net|com.acme.net|3|Contents/Library/SystemExtensions/Net.systemextension\n"
     "XPCService|Fetch|com.acme.fetch||Contents/XPCServices/Fetch.xpc\n"
     "AppExtension|Share|com.acme.share|44|Contents/PlugIns/"
     "Share.appex|com.apple.share-services\n"},
    {"FrameworkWithoutCurrentReadsItsOnlyVersion", nullptr,
     [](const std::string& app, const std::string&) {
         // No links are made here, unlike in WriteFramework, so the version has to be found from
         // the Versions folder itself. Flat is written last but expected first, because rows
         // follow name order and not the order of creation.
         const std::string fw = app + "/Contents/Frameworks/";
         WriteFile(fw + "One.framework/Versions/B/Resources/Info.plist", BundleInfo("o", "1.5"));
         // Two versions and no Current: which one loads is unknown, so neither is named.
         WriteFile(fw + "Two.framework/Versions/A/Resources/Info.plist", BundleInfo("t", "1"));
         WriteFile(fw + "Two.framework/Versions/B/Resources/Info.plist", BundleInfo("t", "2"));
         // A shallow framework keeps its Info.plist at the top.
         WriteFile(fw + "Flat.framework/Info.plist", BundleInfo("f", "9"));
     },
     "Framework|Flat|f|9|Contents/Frameworks/Flat.framework\n"
     "Framework|One|o|1.5|Contents/Frameworks/One.framework\n"
     "Framework|Two|||Contents/Frameworks/Two.framework\n"},
    {"LinksOutOfTheBundleAreNotFollowed", nullptr,
     [](const std::string& app, const std::string& outside) {
         // If a link to this framework were followed, "evil" and 6.6 would show up in the listing;
         // the expected rows for Out and Up have both fields empty.
         WriteFile(outside + "/Out.framework/Resources/Info.plist", BundleInfo("evil", "6.6"));
         MakeSymlink(outside + "/Out.framework", app + "/Contents/Frameworks/Out.framework");
         // A framework whose Resources link leaves the bundle.
         const std::string fw = app + "/Contents/Frameworks/Leaky.framework";
         // The framework is a real folder inside the bundle and only its inner link leaves, so
         // checking the component's own path is not enough to pass this row.
         MakeDirs(fw);
         MakeSymlink(outside + "/Out.framework/Resources", fw + "/Resources");
         // A link that stays inside is followed.
         WriteFile(app + "/Contents/Shared/In.framework/Resources/Info.plist",
                   BundleInfo("in", "1"));
         // From Contents/Frameworks this target resolves to Contents/Shared, still inside the
         // bundle, so identifier and version are read. The row shows the link's path, not the
         // target's.
         MakeSymlink("../Shared/In.framework", app + "/Contents/Frameworks/In.framework");
         // A relative link that climbs out.
         MakeSymlink("../../../outside/Out.framework", app + "/Contents/Frameworks/Up.framework");
         // A whole folder that leads out is not listed.
         WriteFile(outside + "/Helpers/X.app/Contents/Info.plist", BundleInfo("x", "1"));
         // The listing has no HelperApp row: X must not appear even by name, because here the
         // folder itself is the link.
         MakeSymlink(outside + "/Helpers", app + "/Contents/Helpers");
     },
     "Framework|In|in|1|Contents/Frameworks/In.framework\n"
     "Framework|Leaky|||Contents/Frameworks/Leaky.framework\n"
     "Framework|Out|||Contents/Frameworks/Out.framework\n"
     "Framework|Up|||Contents/Frameworks/Up.framework\n"},
    {"OddPropertyLists", nullptr,
     [](const std::string& app, const std::string&) {
         const std::string fw = app + "/Contents/Frameworks/";
         WriteFile(fw + "Array.framework/Resources/Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>1</string>"
                   "</array></plist>");
         PlistBuilder numbers;
         // A value of the wrong type counts as absent: the integer 5 is passed over for the string
         // "5.0.1", and the integer identifier leaves that field empty.
         numbers.Integer("CFBundleShortVersionString", 5).String("CFBundleVersion", "5.0.1");
         numbers.Integer("CFBundleIdentifier", 7);
         WriteFile(fw + "Number.framework/Resources/Info.plist", numbers.Xml());
         PlistBuilder neither;
         neither.Bool("CFBundleShortVersionString", true);
         WriteFile(fw + "Bool.framework/Resources/Info.plist", neither.Binary());
         WriteFile(fw + "Junk.framework/Resources/Info.plist", "not a list");
         MakeDirs(fw + "Fifo.framework/Resources");
         // Opening a FIFO for reading normally blocks until a writer comes, so a probe that opened
         // it like a regular file would hang this test rather than fail it.
         MakeFifo(fw + "Fifo.framework/Resources/Info.plist");
     },
     "Framework|Array|||Contents/Frameworks/Array.framework\n"
     "Framework|Bool|||Contents/Frameworks/Bool.framework\n"
     "Framework|Fifo|||Contents/Frameworks/Fifo.framework\n"
     "Framework|Junk|||Contents/Frameworks/Junk.framework\n"
     "Framework|Number||5.0.1|Contents/Frameworks/Number.framework\n"},
};

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Bundles, Components, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentsCap, KeepsTheFirst256ByName) {
    TempDir dir;
    const std::string app = BundleBuilder(dir.path(), "Big.app").Build();
    for (int i = 0; i < 300; ++i) {
        char name[8];
        // Zero padding makes name order equal number order, so the first 256 of the 300 are F000
        // to F255. Four characters and the terminator fit the buffer.
        std::snprintf(name, sizeof name, "F%03d", i);
        WriteFile(app + "/Contents/Frameworks/" + name + ".framework/Resources/Info.plist",
                  BundleInfo("", "1"));
    }
    // Frameworks are listed before XPC services, so the cap is already reached when this one's
    // turn comes.
    WriteFile(app + "/Contents/XPCServices/Late.xpc/Contents/Info.plist", BundleInfo("", "1"));
    const AppFacts f = ProbeAt(app);
    ASSERT_EQ(f.Components.size(), kMaxComponents);
    EXPECT_EQ(f.Components.front().Name, "F000");
    EXPECT_EQ(f.Components.back().Name, "F255");
}

TEST(ComponentsTexts, NamesAndVersionsAreBoundedAndValidUtf8) {
    TempDir dir;
    const std::string app = BundleBuilder(dir.path(), "T.app").Build();
    PlistBuilder p;
    // The text is 2002 bytes long and the cut at 512 falls among the v's, so only those remain.
    p.String("CFBundleShortVersionString", std::string(2000, 'v') + "\xC3\xA9");
    // The byte FF cannot occur in UTF-8; the name is expected back with the replacement character
    // U+FFFD in its place.
    WriteFile(app + "/Contents/Frameworks/Bad\xFFName.framework/Resources/Info.plist", p.Xml());
    const AppFacts f = ProbeAt(app);
    ASSERT_EQ(f.Components.size(), 1u);
    EXPECT_EQ(f.Components[0].Name, "Bad\xEF\xBF\xBDName");
    EXPECT_EQ(f.Components[0].Version, std::string(kMaxComponentText, 'v'));
}

// Electron's own framework and helper property lists (tests/fixtures/electron) in the layout
// its build makes, with Squirrel, its updater, beside them.
TEST(ComponentsElectron, RealFrameworkLayout) {
    TempDir dir;
    BundleBuilder b(dir.path(), "Slack.app");
    b.Info("CFBundleExecutable", "Slack");
    const std::string app = b.Build();
    WriteFramework(app, "Electron Framework",
                   ReadFile(FixturePath("electron/framework-Info.plist")));
    WriteFramework(app, "Squirrel", BundleInfo("com.github.Squirrel", "1.0"));
    const std::string frameworks = app + "/Contents/Frameworks/";
    WriteFile(frameworks + "Electron Helper (Renderer).app/Contents/Info.plist",
              ReadFile(FixturePath("electron/helper-Info.plist")));
    // A library inside a framework is not a component of its own: only the one placed directly in
    // Frameworks is expected. It sorts last because capitals come before small letters in byte
    // order.
    WriteFile(frameworks + "Electron Framework.framework/Versions/A/Libraries/libffmpeg.dylib", "");
    WriteFile(frameworks + "libffmpeg.dylib", "x");

    const AppFacts f = ProbeAt(app);
    EXPECT_EQ(Listing(f),
              "Framework|Electron Framework|com.github.Electron.framework|28.0.0|"
              "Contents/Frameworks/Electron Framework.framework\n"
              "HelperApp|Electron Helper (Renderer)|com.github.Electron.helper||"
              "Contents/Frameworks/Electron Helper (Renderer).app\n"
              "Framework|Squirrel|com.github.Squirrel|1.0|Contents/Frameworks/Squirrel.framework\n"
              "Library|libffmpeg.dylib|||Contents/Frameworks/libffmpeg.dylib\n");
    EXPECT_EQ(f.ElectronVersion, "28.0.0");
    EXPECT_EQ(f.ChromiumVersion, "120.0.6099.56");
    // An assertion rather than an expectation, since the next line dereferences the pointer.
    ASSERT_NE(UpdaterFramework(f), nullptr);
    EXPECT_EQ(UpdaterFramework(f)->Name, "Squirrel");
}

TEST(ComponentsElectron, ChromiumTable) {
    // Missing numbers are filled with zeros, so "28" is looked up as 28.0.0. A pre-release tag
    // stays part of the key, which is why 28.0-alpha.3 gives another Chromium than 28.0.0. Four
    // numbers or a non-digit match no entry and give an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"9.0.0", "83.0.4103.64"},
        {"28.0.0", "120.0.6099.56"},
        // Written shorter, or with a "v" or leading zeros, it is the same release.
        {"1.0", "49.0.2623.75"},
        {"1.0.0", "49.0.2623.75"},
        {"28", "120.0.6099.56"},
        {"v28.00.0", "120.0.6099.56"},
        {"28.0-alpha.3", "119.0.6045.21"},
        {"28.0.0+wvcus", "120.0.6099.56"},
        {"", ""},
        {"999.0.0", ""},
        {"28.0.0.0", ""},
        {"28.x", ""},
    };
    for (const auto& [electron, chromium] : cases) {
        EXPECT_EQ(ChromiumForElectron(electron), chromium) << electron;
    }
}

// One row of kUpdaterCases. `info` must be set, as it is called unchecked; the two integers are
// the exact values expected in UpdateFeedInsecure and UpdateSigned.
struct UpdaterCase {
    const char* name;
    std::function<void(BundleBuilder&)> info;
    std::string feed;
    int insecure;
    int isSigned;
};

class Updater : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(Updater, FeedAndSigning) {
    const UpdaterCase& c = GetParam();
    TempDir dir;
    BundleBuilder b(dir.path(), "U.app");
    c.info(b);
    // No updater framework is added to the bundle, so the feed and signing facts must come from
    // its info dictionary alone.
    const AppFacts f = ProbeAt(b.Build());
    EXPECT_EQ(f.UpdateFeedURL, c.feed);
    EXPECT_EQ(f.UpdateFeedInsecure, c.insecure);
    EXPECT_EQ(f.UpdateSigned, c.isSigned);
}

const UpdaterCase kUpdaterCases[] = {
    {"HttpWithoutKey", [](BundleBuilder& b) { b.Info("SUFeedURL", "http://acme.com/cast.xml"); },
     "http://acme.com/cast.xml", 1, 0},
    {"HttpsWithEdKey",
     [](BundleBuilder& b) {
         b.Info("SUFeedURL", "https://acme.com/cast.xml").Info("SUPublicEDKey", "pfIShU4dEXqPd5");
     },
     "https://acme.com/cast.xml", 0, 1},
    {"UpperCaseHttpWithDsaFile",
     [](BundleBuilder& b) {
         // The blank and the capitals do not hide the plain http scheme, yet the feed address is
         // kept exactly as written, blank included.
         b.Info("SUFeedURL", " HTTP://acme.com/c").Info("SUPublicDSAKeyFile", "dsa_pub.pem");
     },
     " HTTP://acme.com/c", 1, 1},
    {"EmptyKeyIsNoKey",
     [](BundleBuilder& b) {
         // Neither an empty string nor a number counts as a key, so the bundle is reported as
         // unsigned.
         b.Info("SUFeedURL", "https://a/c")
             .Info("SUPublicEDKey", "")
             .InfoInt("SUPublicDSAKeyFile", 1);
     },
     "https://a/c", 0, 0},
    {"FeedThatIsNotAString", [](BundleBuilder& b) { b.InfoInt("SUFeedURL", 80); }, "", 0, 0},
    {"NoUpdater", [](BundleBuilder&) {}, "", 0, 0},
    {"BinaryInfo",
     [](BundleBuilder& b) {
         b.Info("SUFeedURL", "http://x/y").Info("SUPublicEDKey", "k").BinaryInfo();
     },
     "http://x/y", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Feeds, Updater, ::testing::ValuesIn(kUpdaterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentsInProbeBundle, OnlyWhenAsked) {
    TempDir dir;
    BundleBuilder b(dir.path(), "E.app");
    b.Info("SUFeedURL", "http://x");
    const std::string app = b.Build();
    // The bundle has both a framework and a feed, so the empty first result can only come from the
    // switch being off.
    WriteFramework(app, "Sparkle", BundleInfo("org.sparkle-project.Sparkle", "2.5.1"));
    ProbeEnvironment env;
    AppFacts off;
    ProbeBundle(app, off, env);
    EXPECT_FALSE(off.ComponentsScanned);
    EXPECT_TRUE(off.Components.empty());
    EXPECT_EQ(off.UpdateFeedURL, "");

    env.scanComponents = true;
    // A new object, so that nothing from the first run can satisfy the checks below.
    AppFacts on;
    ProbeBundle(app, on, env);
    EXPECT_TRUE(on.ComponentsScanned);
    ASSERT_EQ(on.Components.size(), 1u);
    EXPECT_EQ(on.Components[0].Version, "2.5.1");
    EXPECT_EQ(on.UpdateFeedURL, "http://x");
    EXPECT_EQ(on.UpdateFeedInsecure, 1);
}

}  // namespace
}  // namespace pivra
