/*
 * Feeds Mach-O executables, some published and cut down, others built byte by byte, to the
 * in-process codesign tool and compares its report, and the facts read from it, with fixed
 * expectations. Many tests write a bundle into a temporary folder, hand its path to
 * ProbeThroughTools and search the text it returns. Others call the lower layers directly on
 * values or bytes in memory: slice choice, load commands, SuperBlob, CMS and time text. Crafted
 * cases start from a valid signature and change a field or two, so a failure points at that field.
 * A bundle has to be complete on disk before it is probed.
 */
#include "scanner/code_signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>

#include "bundle_writers/bytes.h"
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "bundle_writers/sparse_image.h"
#include "scanner/app_record.h"
#include "scanner/bundle_signature.h"
#include "scanner/cms_reader.h"
#include "scanner/process_tool_runner.h"
#include "scanner/signature.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::BundleBuilder;
using testing::TempDir;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The probe's view of a bundle through the in-process tools, and the report it read.
struct Probed {
    // Shared by both probes: ProbeSandbox fills its part first, ProbeSignature adds to the same
    // object.
    AppFacts facts;
    std::string report;
    // Holds the tool's error line instead of XML when the executable has no signature.
    std::string entitlements;
};
// The tool is run again after the probes because they return facts and no text; a failing test can
// then print the report beside the fact that was wrong.
Probed ProbeThroughTools(const std::string& bundle) {
    auto tools = MakeInProcessToolRunner();
    Probed p;
    ProbeSandbox(bundle, p.facts, *tools);
    ProbeSignature(bundle, p.facts, *tools);
    p.report = tools->Run("codesign", {"-dvvv", bundle});
    p.entitlements = tools->Run("codesign", {"-d", "--entitlements", ":-", bundle});
    return p;
}

// `name` becomes the bundle's folder, the executable's file name and the end of the identifier, so
// two bundles in one TempDir need different names or they share a path. The Info.plist gets two
// keys, which is where `Info.plist entries=2` in CodeDirectoryLines comes from.
std::string BundleWith(const TempDir& dir, const std::string& name, const std::string& exe) {
    return BundleBuilder(dir.path(), name + ".app")
        .Info("CFBundleExecutable", name)
        .Info("CFBundleIdentifier", "com.example." + name)
        .Executable(name, exe)
        .Build();
}

// The executable is called `tool` whatever the fixture, so the expected `Executable=` path differs
// between fixtures in the bundle's name alone.
std::string CutFixtureBundle(const TempDir& dir, const std::string& fixture) {
    const std::string bundle = BundleBuilder(dir.path(), fixture + ".app")
                                   .Info("CFBundleExecutable", "tool")
                                   .Info("CFBundleName", fixture)
                                   .Build();
    testing::WriteCutExecutable(bundle + "/Contents/MacOS/tool", fixture);
    return bundle;
}

// Executables published on npm, cut to their headers and signatures (see the fixtures' README).
TEST(CodeSignature, PublishedExecutables) {
    struct Case {
        std::string fixture;
        std::string signatureInfo;
        // An entry may span several lines, as the three Authority ones do; that also fixes their
        // order and that nothing stands between them.
        std::vector<std::string> lines;   // in the report, each a whole line
        std::vector<std::string> absent;  // line starts that must not appear
    };
    // The directory sizes can be checked by hand with 32-byte hashes. (3301+7)*32 = 105856, and
    // the other 135 bytes are a 96-byte header, 28 for the identifier with its closing zero and 11
    // for the team. In the linker-signed one 2566*32 = 82112, plus an 88-byte header and 6 bytes
    // for `a.out`, gives 82206.
    const Case cases[] = {
        {"sentry-cli",
         "Developer ID : GetSentry LLC (97JCY7859U)",
         {"Identifier=sentry_cli-ea42622b8db2f843",  // the arm64 slice's, not the x86_64 one's
          "Format=app bundle with Mach-O universal (x86_64 arm64)",
          "CodeDirectory v=20500 size=105991 flags=0x10000(runtime) hashes=3301+7 "
          "location=embedded",
          "Signature size=8971",
          "Authority=Developer ID Application: GetSentry LLC (97JCY7859U)\n"
          "Authority=Developer ID Certification Authority\n"
          "Authority=Apple Root CA",
          "TeamIdentifier=97JCY7859U", "Runtime Version=26.5.0",
          "Internal requirements count=1 size=188"},
         {"Signature=adhoc", "Signed Time=", "Notarization Ticket="}},
        {"esbuild-arm64",
         "Unsigned or Unknown",
         {"Identifier=a.out", "Format=app bundle with Mach-O thin (arm64)",
          "CodeDirectory v=20400 size=82206 flags=0x20002(adhoc,linker-signed) hashes=2566+0 "
          "location=embedded",
          "Signature=adhoc", "TeamIdentifier=not set", "Info.plist=not bound"},
         // A version 0x20400 directory ends before the runtime field.
         {"Runtime Version=", "Authority=", "Timestamp=", "Signature size="}},
        {"macos-trash",  // x86_64 slice unsigned, arm64 slice ad hoc: the arm64 one counts
         "Unsigned or Unknown",
         {"Identifier=trash", "Signature=adhoc"},
         {"Authority="}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string bundle = CutFixtureBundle(dir, c.fixture);
        const Probed p = ProbeThroughTools(bundle);
        EXPECT_EQ(p.facts.SignatureInfo, c.signatureInfo) << c.fixture;
        EXPECT_EQ(p.facts.IsSandboxed, 0) << c.fixture;
        EXPECT_EQ(p.facts.IsNotarized, 0) << c.fixture;
        EXPECT_EQ(p.facts.IsCertificateExpired, 0) << c.fixture;
        // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
        // with" test. The first line has no line break before it and could not be found by the
        // loop below.
        EXPECT_EQ(p.report.rfind("Executable=" + bundle + "/Contents/MacOS/tool\n", 0), 0u)
            << p.report;
        // The break in front matters: without it `Identifier=` would also be found inside
        // `TeamIdentifier=`.
        for (const auto& line : c.lines) {
            EXPECT_TRUE(Contains(p.report, "\n" + line + "\n")) << c.fixture << ": " << line << "\n"
                                                                << p.report;
        }
        // No break at the end here, since the line must be missing whatever its value would be.
        for (const auto& start : c.absent) {
            EXPECT_FALSE(Contains(p.report, "\n" + start)) << c.fixture << ": " << start << "\n"
                                                            << p.report;
        }
    }
}

TEST(CodeSignature, PublishedSentryHasTimestampAndEmptyEntitlements) {
    TempDir dir;
    const Probed p = ProbeThroughTools(CutFixtureBundle(dir, "sentry-cli"));
    // The date is left out of the match because its text depends on the machine's time zone.
    EXPECT_TRUE(Contains(p.report, "\nTimestamp=")) << p.report;
    EXPECT_FALSE(Contains(p.report, "Signed Time=")) << p.report;
    // An entitlements blob with no keys is still printed as an empty dictionary, not reported as
    // missing.
    EXPECT_TRUE(Contains(p.entitlements, "<dict/>")) << p.entitlements;
}

// Whole texts are compared, so no other line may appear in either answer. `Not Signed` is kept
// apart from `Unsigned or Unknown`, which the ad hoc and damaged signatures in the other tests
// get.
TEST(CodeSignature, UnsignedExecutableIsReportedAsTheToolDoes) {
    TempDir dir;
    const std::string bundle = CutFixtureBundle(dir, "esbuild-x64");
    const Probed p = ProbeThroughTools(bundle);
    EXPECT_EQ(p.report, bundle + ": code object is not signed at all\n");
    EXPECT_EQ(p.entitlements, bundle + ": code object is not signed at all\n");
    EXPECT_EQ(p.facts.SignatureInfo, "Not Signed");
}

// The cases fix this order: plain arm64 wherever it stands, then arm64e, then x86_64, and the
// first slice when none of these is there.
TEST(CodeSignature, SliceRule) {
    // Here arm64e shares its CPU type with plain arm64 and differs in the subtype, so a choice
    // made by type alone would take index 1 instead of 2 in the third case.
    const auto arm64e = w::MachOSlice{w::kCpuArm64, w::kSubtypeArm64e};
    const std::vector<SliceHeader> x86{{w::kCpuX86_64, 3}};
    struct Case {
        std::vector<SliceHeader> slices;
        // Index into `slices`.
        std::size_t chosen;
    };
    const Case cases[] = {
        {{{w::kCpuX86_64, 3}, {w::kCpuArm64, 0}}, 1},
        {{{w::kCpuArm64, 0}, {w::kCpuX86_64, 3}}, 0},
        {{{w::kCpuX86_64, 3}, {arm64e.cpuType, arm64e.cpuSubtype}, {w::kCpuArm64, 0}}, 2},
        {{{w::kCpuX86_64, 3}, {arm64e.cpuType, arm64e.cpuSubtype}}, 1},
        {{{w::kCpuI386, 3}, {w::kCpuArm64e, 0}}, 1},
        {{{w::kCpuI386, 3}, {w::kCpuX86_64, 3}}, 1},
        {{{w::kCpuPowerPc, 0}, {w::kCpuI386, 3}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PickSlice(c.slices), c.chosen);
    EXPECT_EQ(PickSlice({}), std::nullopt);

    // In a file: the signed x86_64 slice does not count when an arm64 slice is there.
    w::SignatureSpec spec;
    // The x86_64 slice gets a full Developer ID chain so that a wrong choice shows: it would give
    // a `Developer ID` text instead of `Not Signed`.
    spec.cms = w::DeveloperIdChain("Example", "TEAM123456");
    TempDir dir;
    const std::string bundle =
        BundleWith(dir, "Mixed",
                   w::Universal({{w::kCpuX86_64, 3, w::SignatureRegion(spec)},
                                 {w::kCpuArm64, 0, std::nullopt}}));
    EXPECT_EQ(ProbeThroughTools(bundle).facts.SignatureInfo, "Not Signed");
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own folder
// and a count of 0.
class CraftedSignature : public ::testing::Test {
  protected:
    // Returned by value, so a test can edit its copy freely. The team is given twice: in the
    // directory for the `TeamIdentifier` line and in the signer's certificate name for the
    // `Authority` line. Because `cms` is set here, tests may write through `spec.cms->` without
    // checking it.
    static w::SignatureSpec DeveloperId() {
        w::SignatureSpec spec;
        spec.codeDirectory.identifier = "com.example.Vendor";
        spec.codeDirectory.teamId = "TEAM123456";
        spec.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
        return spec;
    }
    // The signature is encoded during this call, so later edits to `spec` do not reach the bundle.
    // Names run App1, App2 and so on, which keeps several bundles of one test apart.
    std::string Bundle(const w::SignatureSpec& spec) {
        return BundleWith(dir_, "App" + std::to_string(++count_),
                          w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)}));
    }
    TempDir dir_;
    // Raised before use, so the first name ends in 1; BundleFactsInTheReport numbers its own
    // bundles with it too.
    int count_ = 0;
};

TEST_F(CraftedSignature, SandboxNotarizationAndTimestamp) {
    w::SignatureSpec spec = DeveloperId();
    spec.entitlementsXml = w::EntitlementsXml(
        {{"com.apple.security.app-sandbox", true}, {"com.apple.security.network.client", true}});
    spec.cms->signingTime = 1700000000;
    // Set 100 seconds after the signing time so that the two give different texts; the report has
    // to show this one and drop the other.
    spec.cms->timestamp = 1700000100;
    const std::string bundle = Bundle(spec);
    // The ticket lies directly in Contents, while the resource seal of the same file name lies in
    // Contents/_CodeSignature. It is written after the bundle is built, as the path is known only
    // then, and before the probe looks for it.
    testing::WriteFile(bundle + "/Contents/CodeResources", w::StapledTicket());
    const Probed p = ProbeThroughTools(bundle);
    EXPECT_EQ(p.facts.SignatureInfo, "Developer ID : Example Vendor (TEAM123456)");
    EXPECT_EQ(p.facts.IsSandboxed, 1);
    EXPECT_EQ(p.facts.IsNotarized, 1);
    EXPECT_EQ(p.facts.IsCertificateExpired, 0);
    EXPECT_TRUE(Contains(p.report, "\nTimestamp=" + CodesignTimeText(1700000100) + "\n"))
        << p.report;
    EXPECT_FALSE(Contains(p.report, "Signed Time=")) << p.report;
    EXPECT_TRUE(Contains(p.report, "\nNotarization Ticket=stapled\n"));
    EXPECT_TRUE(Contains(p.report, "\nIdentifier=com.example.Vendor\n"));
    EXPECT_TRUE(Contains(p.report, "\nTeamIdentifier=TEAM123456\n"));
    // `App1` holds because this is the first Bundle call of the test. The XML has to follow the
    // `Executable=` line at once.
    EXPECT_EQ(p.entitlements.rfind("Executable=" + bundle + "/Contents/MacOS/App1\n<?xml", 0), 0u)
        << p.entitlements;
    EXPECT_TRUE(Contains(p.entitlements, "<key>com.apple.security.app-sandbox</key>"));
}

TEST_F(CraftedSignature, SigningTimeWithoutTimestampAndNoTicket) {
    // From 2050 on the time is written as a GeneralizedTime, before as a UTCTime.
    for (const int64_t when : {int64_t{1700000000}, int64_t{2600000000}}) {
        w::SignatureSpec spec = DeveloperId();
        spec.cms->signingTime = when;
        const std::string bundle = Bundle(spec);
        // Not a ticket: the file must start with the ticket's magic.
        testing::WriteFile(bundle + "/Contents/CodeResources", "<?xml version=\"1.0\"?>");
        const Probed p = ProbeThroughTools(bundle);
        // The expected text comes from CodesignTimeText as well, so this holds in any time zone;
        // the format itself is checked in TimeText.
        EXPECT_TRUE(Contains(p.report, "\nSigned Time=" + CodesignTimeText(when) + "\n"))
            << p.report;
        EXPECT_FALSE(Contains(p.report, "Timestamp="));
        EXPECT_EQ(p.facts.IsNotarized, 0);
        EXPECT_EQ(p.facts.IsSandboxed, 0);
    }
}

TEST_F(CraftedSignature, CodeDirectoryLines) {
    using Edit = std::function<void(w::SignatureSpec&)>;
    // Unlike in PublishedExecutables, the strings are searched as they stand, so each carries the
    // spaces or line breaks that close it off.
    struct Case {
        const char* name;
        // Applied to a fresh DeveloperId spec before it is encoded, so no case sees another's
        // changes.
        Edit edit;
        std::vector<std::string> parts;   // in the report
        std::vector<std::string> absent;  // not in it
    };
    // In `hashes=4+5` the first number counts code slots, the second special slots. Info.plist has
    // the first special slot: one slot is enough for its entry count to appear, and with none the
    // report says `not bound`.
    const Case cases[] = {
        {"defaults", [](w::SignatureSpec&) {},
         {" flags=0x10000(runtime) hashes=4+5 ", "\nHash type=sha256 size=32\n",
          "\nHash choices=sha256\n", "\nPage size=4096\n", "\nInfo.plist entries=2\n",
          "\nAuthority=Developer ID Application: Example Vendor (TEAM123456)\n"},
         {"Signature=adhoc"}},
        {"every flag", [](w::SignatureSpec& s) { s.codeDirectory.flags = 0x33F03; },
         {" flags=0x33f03(host,adhoc,hard,kill,expires,restrict,enforcement,library-validation,"
          "runtime,linker-signed) ",
          "\nSignature=adhoc\n"},  // the flag outweighs a CMS blob
         {"Authority=", "Signature size="}},
        {"no flags", [](w::SignatureSpec& s) { s.codeDirectory.flags = 0; },
         {" flags=0x0(none) "}, {}},
        {"truncated SHA-256",
         [](w::SignatureSpec& s) {
             // Type and size have to change together: this type is a SHA-256 hash of which 20 of
             // the 32 bytes are kept.
             s.codeDirectory.hashType = 3;
             s.codeDirectory.hashSize = 20;
         },
         {"\nHash type=sha256_truncated size=20\n"}, {}},
        {"SHA-384",
         [](w::SignatureSpec& s) {
             s.codeDirectory.hashType = 4;
             s.codeDirectory.hashSize = 48;
         },
         {"\nHash type=sha384 size=48\n"}, {}},
        {"no pages",
         [](w::SignatureSpec& s) {
             // A logarithm of 0 means the code is not split into pages, not pages of 2^0 = 1 byte;
             // the 4096 of the default case is a logarithm of 12.
             s.codeDirectory.pageSizeLog2 = 0;
             s.codeDirectory.codeSlots = 1;  // one hash for all the code
         },
         {"\nPage size=none\n"}, {}},
        {"only the Info.plist slot", [](w::SignatureSpec& s) { s.codeDirectory.specialSlots = 1; },
         {"\nInfo.plist entries=2\n"}, {}},
        {"no special slots", [](w::SignatureSpec& s) { s.codeDirectory.specialSlots = 0; },
         {"\nInfo.plist=not bound\n"}, {"Info.plist entries="}},
        {"empty identifier", [](w::SignatureSpec& s) { s.codeDirectory.identifier.clear(); },
         {"\nIdentifier=\n"}, {}},
    };
    // Each flag alone, so that no two names can trade bits.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // 0x2 (adhoc) is not in this list. It is covered by the "every flag" case, where 0x33F03 is
    // the sum of these nine bits and 0x2.
    const std::pair<uint32_t, const char*> kFlags[] = {
        {0x1, "host"},         {0x100, "hard"},          {0x200, "kill"},
        {0x400, "expires"},    {0x800, "restrict"},      {0x1000, "enforcement"},
        {0x2000, "library-validation"}, {0x10000, "runtime"}, {0x20000, "linker-signed"},
    };
    for (const auto& [bit, name] : kFlags) {
        char text[64];
        // The brackets and the closing space make the match exact: ` flags=0x100(hard) ` cannot be
        // found in a line that names a second flag.
        std::snprintf(text, sizeof text, " flags=0x%x(%s) ", bit, name);
        // `bit = bit` copies the value into the lambda, which runs after this loop has ended; a
        // structured binding could not be captured by its plain name before C++20. `{text}`
        // likewise copies the buffer into a string before it goes out of scope.
        all.push_back({name, [bit = bit](w::SignatureSpec& s) { s.codeDirectory.flags = bit; },
                       {text}, {}});
    }
    for (const Case& c : all) {
        w::SignatureSpec spec = DeveloperId();
        c.edit(spec);
        const std::string report = ProbeThroughTools(Bundle(spec)).report;
        for (const auto& part : c.parts) {
            EXPECT_TRUE(Contains(report, part)) << c.name << ": " << part << "\n" << report;
        }
        for (const auto& part : c.absent) {
            EXPECT_FALSE(Contains(report, part)) << c.name << ": " << part << "\n" << report;
        }
    }
}

TEST_F(CraftedSignature, ChainIsBuiltByIssuerWhateverTheOrder) {
    struct Case {
        std::string name;
        // The number in each entry is the index of its issuer in this list, with -1 where the
        // chain ends. A third value is the organisation.
        std::vector<w::CertSpec> certificates;
        // Indexes of the certificates in the order they are written into the CMS. One that is not
        // named is left out: {2, 0} drops the intermediate, certificate 1.
        std::vector<int> order;
        std::vector<std::string> authorities;
    };
    // The chain follows issuers from the signer on. In the loop, Leaf leads to Loop A, then Loop
    // B, whose issuer Loop A is already listed, so the walk has to stop there. With the
    // intermediate gone it ends at Leaf, although the root is present. Stranger is written first
    // but nobody in the chain names it as issuer, so it is not listed.
    const Case cases[] = {
        {"signer last",
         w::DeveloperIdChain("V", "T1").certificates,
         {2, 1, 0},
         {"Developer ID Application: V (T1)", "Developer ID Certification Authority",
          "Apple Root CA"}},
        {"signer first, root in the middle",
         w::DeveloperIdChain("V", "T1").certificates,
         {0, 2, 1},
         {"Developer ID Application: V (T1)", "Developer ID Certification Authority",
          "Apple Root CA"}},
        {"issuers that loop",
         {{"Leaf", 1}, {"Loop A", 2}, {"Loop B", 1}},
         {},
         {"Leaf", "Loop A", "Loop B"}},
        {"intermediate missing", {{"Leaf", 1}, {"Absent CA", 2}, {"Root", -1}}, {2, 0}, {"Leaf"}},
        {"no common name: the organisation, else unknown",
         {{"", 1, "Acme Corp"}, {"", -1}},
         {},
         {"Acme Corp", "<unknown>"}},
        {"unrelated certificate beside the chain",
         {{"Leaf", 1}, {"Root", -1}, {"Stranger", -1}},
         {2, 1, 0},
         {"Leaf", "Root"}},
    };
    for (const auto& c : cases) {
        w::CmsSpec cms;
        cms.certificates = c.certificates;
        cms.order = c.order;
        const std::string der = w::CmsSignature("directory", cms);
        // Without bytes from the writer the reader's answer would say nothing about the chain, so
        // the test stops here.
        ASSERT_FALSE(der.empty()) << c.name;
        const CmsFacts facts = ReadCmsSignature(der);
        // A chain that loops or breaks off still counts as readable; it just lists fewer
        // authorities.
        EXPECT_TRUE(facts.readable) << c.name;
        EXPECT_EQ(facts.authorities, c.authorities) << c.name;
    }
}

TEST_F(CraftedSignature, BrokenSignaturesInventNothing) {
    const std::string good = w::SignatureRegion(DeveloperId());
    w::SignatureSpec cut = DeveloperId();
    // These ready-made bytes take the place of the CMS that would be encoded from `cms`, as
    // `Signature size=300` below confirms. The SuperBlob around them stays whole, so the damage is
    // confined to the CMS.
    cut.cmsDer = w::CmsSignature("x", *cut.cms).substr(0, 300);
    // The SuperBlob's first index entry pointed past its end.
    std::string pastEnd = good;
    // A SuperBlob starts with 12 bytes of magic, length and count. The first index entry has its
    // type at 12 and its offset at 16, both big-endian.
    w::SetBig32(pastEnd, 16, static_cast<uint32_t>(good.size() + 64));

    // A damaged CMS costs the authorities but leaves the rest of the report. A damaged container,
    // as in the two cases below, replaces the whole report with one error line.
    const Probed cutShort = ProbeThroughTools(Bundle(cut));
    EXPECT_EQ(cutShort.facts.SignatureInfo, "Unsigned or Unknown");
    EXPECT_TRUE(Contains(cutShort.report, "\nSignature size=300\n")) << cutShort.report;
    EXPECT_FALSE(Contains(cutShort.report, "Authority=")) << cutShort.report;

    const std::string bad = BundleWith(dir_, "PastEnd", w::MachO64({w::kCpuArm64, 0, pastEnd}));
    const Probed slot = ProbeThroughTools(bad);
    EXPECT_EQ(slot.report, bad + ": invalid or unsupported format for signature\n");
    EXPECT_EQ(slot.facts.SignatureInfo, "Unsigned or Unknown");

    // LC_CODE_SIGNATURE claiming more bytes than the file holds.
    w::MachOSlice longer{w::kCpuArm64, 0, good};
    // A single byte too many is the smallest excess, so a bound that is off by one would show
    // here.
    longer.declaredSize = static_cast<uint32_t>(good.size() + 1);
    const std::string region = BundleWith(dir_, "Longer", w::MachO64(longer));
    EXPECT_EQ(ProbeThroughTools(region).report,
              region + ": invalid or unsupported format for signature\n");
}

TEST_F(CraftedSignature, TextFromTheFileGivesNoFacts) {
    // Identifiers and names that hold the phrases the report is read for, or line breaks.
    w::SignatureSpec spec;  // ad hoc
    spec.codeDirectory.identifier = "x\nAuthority=Apple Root CA\rNotarization Ticket=stapled";
    // A valid string for the field, but also a word that must not turn into IsCertificateExpired.
    spec.codeDirectory.teamId = "EXPIRED";
    // The bundle's name holds such phrases too, and it reaches the report through the
    // `Executable=` path.
    const std::string bundle = BundleWith(dir_, "Expired Authority=Apple",
                                          w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)}));
    const Probed p = ProbeThroughTools(bundle);
    EXPECT_EQ(p.facts.SignatureInfo, "Unsigned or Unknown") << p.report;
    EXPECT_EQ(p.facts.IsNotarized, 0) << p.report;
    EXPECT_EQ(p.facts.IsCertificateExpired, 0) << p.report;
    // Each line break has become a space, so the identifier cannot start a line of its own. A
    // zero-width space after the first letter splits `Authority` and `Notarization`, so a search
    // for those words passes over them.
    EXPECT_TRUE(Contains(p.report,
                         "\nIdentifier=x A\u200Buthority=Apple Root CA N\u200Botarization "
                         "Ticket=stapled\n"))
        << p.report;

    // This bundle has no executable, so the tool answers with an error line that begins with the
    // path. The path contains the very phrase for an unsigned file, and the parser must not read
    // it as `Not Signed`.
    const std::string unreadable =
        BundleBuilder(dir_.path(), "code object is not signed.app").Build();
    const SignatureReport r =
        ParseSignatureReport(MakeInProcessToolRunner()->Run("codesign", {"-dvvv", unreadable}));
    EXPECT_EQ(r.SignatureInfo, "Unsigned or Unknown");

    w::CmsSpec cms;
    cms.certificates = {{"Leaf\r\nAuthority=Forged", 1}, {"Root", -1}};
    // At this level CR and LF each become a space, hence two in a row, and the phrase after them
    // is left whole.
    EXPECT_EQ(ReadCmsSignature(w::CmsSignature("cd", cms)).authorities,
              (std::vector<std::string>{"Leaf  Authority=Forged", "Root"}));
}

TEST_F(CraftedSignature, BundleFactsInTheReport) {
    w::PlistBuilder files, rules;
    // Three files against two rules, so that swapped counts would show.
    files.Data("a", "1").Data("b", "2").Data("c", "3");
    rules.Bool("^.*", true).Bool("^Resources/", true);
    w::PlistBuilder current, legacy, noFiles;
    // `files` is given the two-entry dictionary on purpose: a reader that took the old key here
    // would report 2 files instead of 3.
    current.Dict("files2", files).Dict("rules2", rules).Dict("files", rules);
    legacy.Dict("files", files).Dict("rules", rules);  // before files2, as old signers wrote
    noFiles.Dict("rules", rules);
    const std::pair<std::string, std::string> cases[] = {
        {current.Xml(), "Sealed Resources version=2 rules=2 files=3"},
        {legacy.Xml(), "Sealed Resources version=1 rules=2 files=3"},
        {noFiles.Xml(), "Sealed Resources=none"},
        {"", "Sealed Resources=none"},
    };
    for (const auto& [resources, line] : cases) {
        const std::string bundle =
            BundleBuilder(dir_.path(), "Sealed" + std::to_string(++count_) + ".app")
                .Info("CFBundleExecutable", "Sealed")
                .Info("CFBundleName", "Sealed")
                .Info("CFBundleIdentifier", "com.example.sealed")
                .Executable("Sealed",
                            w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(DeveloperId())}))
                .Build();
        // The last case writes nothing, so it covers a bundle with no seal file, not one with an
        // empty file.
        if (!resources.empty()) {
            testing::WriteFile(bundle + "/Contents/_CodeSignature/CodeResources", resources);
        }
        const std::string report = ProbeThroughTools(bundle).report;
        // Three keys were set with Info above, one more than BundleWith writes.
        EXPECT_TRUE(Contains(report, "\nInfo.plist entries=3\n")) << report;
        EXPECT_TRUE(Contains(report, "\n" + line + "\n")) << report;
        EXPECT_TRUE(Contains(report, "\nRuntime Version=14.0.0\n")) << report;
    }
}

TEST(CodeSignature, ExecutableThatCannotBeRead) {
    TempDir dir;
    const std::string noKey = BundleBuilder(dir.path(), "NoKey.app").Build();
    const std::string missing =
        BundleBuilder(dir.path(), "Missing.app").Info("CFBundleExecutable", "Gone").Build();
    // Seen from Contents/MacOS this leads to the bundle's own Info.plist, a regular file that
    // exists. The refusal must therefore come from the path leaving the folder, not from a missing
    // file.
    const std::string outside = BundleBuilder(dir.path(), "Outside.app")
                                    .Info("CFBundleExecutable", "../Info.plist")
                                    .Build();
    const std::string fifo =
        BundleBuilder(dir.path(), "Fifo.app").Info("CFBundleExecutable", "Pipe").Build();
    // Opening a FIFO for reading normally waits for a writer, so a reader that did not check the
    // file type first could hang the test.
    testing::MakeFifo(fifo + "/Contents/MacOS/Pipe");
    // The contrast to the four others: the file can be read but is no Mach-O, so the answer is
    // that it is not signed, not that the bundle is unusable.
    const std::string script = BundleWith(dir, "Script", "#!/bin/sh\necho hi\n");
    auto tools = MakeInProcessToolRunner();
    for (const auto& bundle : {noKey, missing, outside, fifo}) {
        EXPECT_EQ(tools->Run("codesign", {"-dvvv", bundle}),
                  bundle + ": bundle format unrecognized, invalid, or unsuitable\n");
    }
    EXPECT_EQ(tools->Run("codesign", {"-dvvv", script}),
              script + ": code object is not signed at all\n");
}

TEST(CodeSignature, HostileLayouts) {
    const std::string good = [] {
        w::SignatureSpec spec;
        return w::SignatureRegion(spec);
    }();
    struct Case {
        std::string name;
        std::string bytes;
        EmbeddedStatus status;
    };
    std::string fatMany = w::FatHeader(0xFFFFFFFF, {w::kCpuArm64});
    std::string fatPast = w::Universal({{w::kCpuArm64, 0, good}});
    // A universal file starts with an 8-byte header. Each 20-byte entry then holds type, subtype,
    // offset and size, which puts the first size at 8 + 12. These fields are big-endian, those of
    // the slice itself little-endian.
    w::SetBig32(fatPast, 8 + 12, 0x7FFFFFFF);  // slice size
    std::string zeroCommand = w::MachO64({w::kCpuArm64, 0, good});
    // The 64-bit Mach-O header takes 32 bytes; the first command follows with its kind at 32 and
    // its length at 36.
    w::SetLittle32(zeroCommand, 32 + 4, 0);  // cmdsize 0 would never advance
    std::string manyCommands = w::MachO64({w::kCpuArm64, 0, good});
    // The command count is at 16. Here the signature command comes before the false count matters,
    // so the result is still Signed; without one, as in `manyEmpty`, the walk runs off the table
    // and the file is Malformed.
    w::SetLittle32(manyCommands, 16, 0xFFFFFFFF);
    std::string manyEmpty = w::MachO64({w::kCpuArm64, 0, std::nullopt});
    w::SetLittle32(manyEmpty, 16, 0xFFFFFFFF);
    std::string hugeTable = w::MachO64({w::kCpuArm64, 0, good});
    // The byte size of the command table. Added to the 32-byte header in 32 bits it would wrap
    // round to 0x10 and look small.
    w::SetLittle32(hugeTable, 20, 0xFFFFFFF0);
    std::string shortCommand = w::MachO64({w::kCpuArm64, 0, good});
    w::SetLittle32(shortCommand, 32 + 4, 8);  // too short to hold an offset and a size
    w::MachOSlice offsetPast{w::kCpuArm64, 0, good};
    // Close enough to 2^32 that offset plus size would wrap in 32 bits and seem to lie inside the
    // file.
    offsetPast.declaredOffset = 0xFFFFFFF0;
    const Case cases[] = {
        {"empty", "", EmbeddedStatus::NotMachO},
        {"script", "#!/bin/sh\n", EmbeddedStatus::NotMachO},
        {"slice count 2^32-1", fatMany, EmbeddedStatus::Malformed},
        {"slice past the end", fatPast, EmbeddedStatus::Malformed},
        {"command of length 0", zeroCommand, EmbeddedStatus::Malformed},
        {"command count 2^32-1, signature first", manyCommands, EmbeddedStatus::Signed},
        {"command count 2^32-1, no table", manyEmpty, EmbeddedStatus::Malformed},
        {"command table past the end", hugeTable, EmbeddedStatus::Malformed},
        {"signature offset past the end", w::MachO64(offsetPast), EmbeddedStatus::Malformed},
        {"no signature", w::MachO64({w::kCpuArm64, 0, std::nullopt}), EmbeddedStatus::Unsigned},
        {"signature command of 8 bytes", shortCommand, EmbeddedStatus::Malformed},
        {"signed", w::MachO64({w::kCpuArm64, 0, good}), EmbeddedStatus::Signed},
        {"universal with 64-bit entries",
         w::Universal({{w::kCpuX86_64, 3, std::nullopt}, {w::kCpuArm64, 0, good}}, 0xCAFEBABF),
         EmbeddedStatus::Signed},
    };
    for (const auto& c : cases) {
        MemorySource source(c.bytes);
        const EmbeddedSignature sig = ReadEmbeddedSignature(source);
        EXPECT_EQ(sig.status, c.status) << c.name;
        if (c.status == EmbeddedStatus::Signed) {
            // The region must be the signature's exact bytes, without padding or anything from the
            // neighbouring slice.
            EXPECT_EQ(sig.region, good) << c.name;
        }
    }
}

TEST(CodeSignature, HostileSuperBlobs) {
    const std::string good = w::SignatureRegion(w::SignatureSpec{});
    // The unchanged bytes have to parse first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(ParseSuperBlob(good).has_value());
    // Copies the good region and overwrites one big-endian field, so each case has a single fault.
    auto with = [&](std::size_t at, uint32_t value) {
        std::string bytes = good;
        w::SetBig32(bytes, at, value);
        return bytes;
    };
    // 12 + 24 = 36. Counted from there, the fields used below are length at 4, version at 8,
    // identifier offset at 20, special and code slot counts at 24 and 28, and team offset at 48.
    const std::size_t cd = 12 + 8 * 3;  // the CodeDirectory follows an index of three entries
    // The slot count 0x10000000 times 32 bytes is 0x200000000, which is 0 in 32 bits; a size
    // worked out that narrowly would let both hash cases through.
    const std::pair<std::string, std::string> cases[] = {
        {"count 2^32-1", with(8, 0xFFFFFFFF)},
        {"length past the region", with(4, static_cast<uint32_t>(good.size() + 1))},
        {"blob length 0", with(cd + 4, 0)},
        {"blob past the end", with(cd + 4, 0x7FFFFFFF)},
        {"identifier past the directory", with(cd + 20, 0xFFFFFF00)},
        {"code hashes past the directory", with(cd + 28, 0x10000000)},
        {"special hashes before the directory", with(cd + 24, 0x10000000)},
        {"team past the directory", with(cd + 48, 0xFFFFFF00)},
        {"version before the first", with(cd + 8, 0x20000)},
        {"no CodeDirectory", with(cd, 0xFADE0C00)},
        {"cut short", good.substr(0, good.size() / 2)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(ParseSuperBlob(bytes)) << name;
    EXPECT_TRUE(ParseSuperBlob(with(cd + 8, 0x20001))) << "the first version";
    w::CodeDirectorySpec noPages;
    noPages.codeSlots = 0;  // the hashes end where the directory does
    noPages.pageSizeLog2 = 0;  // no code, so no pages
    EXPECT_TRUE(ParseSuperBlob(w::SuperBlob({{0, w::CodeDirectoryBlob(noPages)}})));
}

// The strongest hash among the directories in slot 0 and the five alternate slots counts.
TEST(CodeSignature, DirectoryChoice) {
    auto directory = [](uint8_t hashType, uint8_t hashSize) {
        w::CodeDirectorySpec spec;
        spec.hashType = hashType;
        spec.hashSize = hashSize;
        return w::CodeDirectoryBlob(spec);
    };
    struct Case {
        std::vector<std::pair<uint32_t, std::string>> slots;
        uint8_t chosen;
        // In the order of the index, not by strength: the second case lists {2, 1} although 2 is
        // chosen.
        std::vector<uint8_t> listed;
    };
    // The alternates are 0x1000 to 0x1004. In the last case 0x1005 is one past them, so its
    // stronger hash is neither chosen nor listed.
    const Case cases[] = {
        {{{0, directory(1, 20)}, {0x1000, directory(2, 32)}}, 2, {1, 2}},
        {{{0, directory(2, 32)}, {0x1000, directory(1, 20)}}, 2, {2, 1}},
        {{{0, directory(3, 20)}, {0x1004, directory(4, 48)}}, 4, {3, 4}},  // the last alternate
        {{{0, directory(1, 20)}, {0x1005, directory(2, 32)}}, 1, {1}},     // not a directory slot
    };
    for (const auto& c : cases) {
        const auto blobs = ParseSuperBlob(w::SuperBlob(c.slots));
        ASSERT_TRUE(blobs);
        EXPECT_EQ(blobs->codeDirectory.hashType, c.chosen);
        EXPECT_EQ(blobs->hashTypes, c.listed);
    }
}

TEST(CodeSignature, TimeText) {
    testing::EnvGuard env;
    env.Set("TZ", "UTC");
    // The C library need not notice a changed TZ until tzset reads it.
    tzset();
    // Hour 0 and hour 12 are both written as 12: 43200 is 12 * 3600 seconds, noon. 22:13:20
    // becomes 10:13:20 PM, and the day has no leading zero.
    const std::pair<std::time_t, std::string> cases[] = {
        {1792666416, "Oct 22, 2026 at 10:53:36 AM"},
        {1700000000, "Nov 14, 2023 at 10:13:20 PM"},
        {0, "Jan 1, 1970 at 12:00:00 AM"},
        {43200, "Jan 1, 1970 at 12:00:00 PM"},
    };
    for (const auto& [when, text] : cases) EXPECT_EQ(CodesignTimeText(when), text);
    env.Set("TZ", std::nullopt);
    // The library keeps the zone it last read, so without this call later tests in the same
    // process could still format times in UTC.
    tzset();
}

}  // namespace
}  // namespace pivra
