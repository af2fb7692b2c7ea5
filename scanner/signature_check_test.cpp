// The signature check on bundles signed here with throw-away keys (a shared throw-away root
// stands in for Apple's) and on the published executables of tests/fixtures/codesign.
#include "scanner/signature_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "bundle_writers/sparse_image.h"
#include "scanner/code_resources.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::BundleBuilder;
using testing::TempDir;

// The fingerprint comes from the writer as a string and is copied byte for byte, with no
// conversion. std::copy does not look at the size of the destination, so the string must not be
// longer than the Fingerprint.
Fingerprint TestRoot() {
    const std::string fp = w::SharedRootFingerprint("Apple Root CA", "Apple Inc.");
    Fingerprint out{};
    std::copy(fp.begin(), fp.end(), out.begin());
    return out;
}

// Pins the throw-away root in place of the default one, without which no chain made here would end
// at a trusted root. The published executables are checked with a plain VerifyOptions{} instead,
// since their chain ends at the default root.
VerifyOptions TestOptions() {
    VerifyOptions o;
    o.trustedRoot = TestRoot();
    return o;
}

// The same map feeds the seal that the executable binds, the seal file on disk and the files
// themselves, so an untouched bundle agrees with its signature. Paths are relative to Contents,
// while verdicts name them with Contents/ in front. The cases below change a.txt and b.txt by name
// and expect those names in the detail.
const std::map<std::string, std::string> kResources = {
    {"Resources/a.txt", "alpha"},
    {"Resources/b.txt", "bravo"},
    {"Resources/en.lproj/Localizable.strings", "\"k\" = \"v\";"},
};

// Called once for the slice to be signed and once for the file on disk. Both calls must give the
// same bytes, or every bundle would be reported as having a changed Info.plist.
std::string InfoPlist() {
    return w::PlistBuilder()
        .String("CFBundleExecutable", "App")
        .String("CFBundleIdentifier", "com.example.app")
        .Xml();
}

std::string Seal(const std::map<std::string, std::string>& files) {
    return w::CodeResourcesSeal({files.begin(), files.end()});
}

// The starting point of nearly every case. Nothing is signed yet: a case that changes a field here
// gets a signature that agrees with the change, whereas a case that changes bytes after signing
// leaves the recorded hashes behind.
w::SignedSlice DeveloperIdSlice(uint32_t cpu = w::kCpuArm64) {
    w::SignedSlice s;
    s.cpuType = cpu;
    // Must equal the team given to DeveloperIdChain below. A directory that names another team
    // than its leaf certificate is reported as Broken.
    s.teamId = "TEAM123456";
    s.infoPlist = InfoPlist();
    s.codeResources = Seal(kResources);
    s.entitlementsXml = w::EntitlementsXml({{"com.apple.security.app-sandbox", true}});
    // These five bytes are also the search pattern of the DER entitlements case, which changes the
    // last one, so the two places have to be edited together.
    s.derEntitlements = std::string("\x70\x03\x02\x01\x01", 5);
    s.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
    // The expiry cases move the leaf's notAfter to 1640995200, which is earlier than this time, so
    // a leaf altered that way has already expired when it signs.
    s.cms->signingTime = 1700000000;  // 2023-11-14
    return s;
}

// Writes the executable into a bundle of its own and returns the bundle's path. With `sealed` set,
// the files on disk are exactly those that DeveloperIdSlice put in its seal, so any difference
// found later comes from the case itself.
std::string WriteApp(const TempDir& dir, const std::string& name, const std::string& executable,
                     bool sealed = true) {
    BundleBuilder b(dir.path(), name + ".app");
    b.RawInfo(InfoPlist()).Executable("App", executable);
    if (sealed) {
        b.File("Contents/_CodeSignature/CodeResources", Seal(kResources));
        for (const auto& [path, bytes] : kResources) b.File("Contents/" + path, bytes);
    }
    return b.Build();
}

// Changes the first match only. The callers pass texts of equal length, which keeps every later
// offset in the executable where the signature expects it. ASSERT_NE leaves just this helper when
// nothing matches; the calling test goes on and checks a file that was not altered.
void Replace(std::string& bytes, std::string_view from, std::string_view to) {
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
}

// The CMS blob's last byte: the end of the signer's signature value.
void FlipCmsByte(std::string& exe) {
    // The first occurrence of these four bytes is taken as the start of the blob, so in a file
    // with several signed slices only the first one would be hit.
    const auto at = exe.find(std::string("\xFA\xDE\x0B\x01", 4));
    ASSERT_NE(at, std::string::npos);
    // The length is big-endian and counts from the start of the blob, header included. Bytes 00 00
    // 12 34 give 4660, so the byte flipped is at + 4659. The casts to uint8_t matter because char
    // may be signed, and a byte of 0x80 or more would otherwise fill the upper bits with ones.
    const uint32_t length = (uint8_t(exe[at + 4]) << 24) | (uint8_t(exe[at + 5]) << 16) |
                            (uint8_t(exe[at + 6]) << 8) | uint8_t(exe[at + 7]);
    exe[at + length - 1] ^= 0x01;
}

// The fields are applied in order: `slice` describes what to sign, `build` or Thin signs it,
// `alterExecutable` changes the signed bytes in memory, and `alterBundle` changes the bundle once
// it is on disk. A null function means that the step is skipped or, for `slice` and `build`, that
// a default is used.
struct Case {
    const char* name;
    std::function<w::SignedSlice()> slice;                    // the executable, thin
    std::function<std::string(const w::SignedSlice&)> build;  // or this, when set
    std::function<void(std::string& exe)> alterExecutable;
    std::function<void(const std::string& bundle)> alterBundle;
    SignatureCheck check;
    std::string detail;
};

std::string Thin(const w::SignedSlice& s) {
    return w::SignedMachO64(s);
}

// Code pages are 4096 bytes and numbered from 0, which is how the details below are derived:
// offset 100 is in page 0, 4096 + 10 = 4106 in page 1, and 9000 in page 2, which runs from 8192 to
// 12287.
TEST(SignatureCheckTest, VerdictsOfMadeUpSignatures) {
    // Wrapped in a lambda because a default argument is not part of a function's type, so
    // DeveloperIdSlice itself would not fit a std::function that takes no arguments.
    const auto devId = [] { return DeveloperIdSlice(); };
    const auto adhoc = [] {
        w::SignedSlice s = DeveloperIdSlice();
        // Dropping the CMS is all that makes the slice ad hoc; the directory still binds the same
        // plist, seal and entitlements, so the same kinds of change must be found.
        s.cms.reset();
        return s;
    };
    const auto write = [](const std::string& path, std::string_view bytes) {
        testing::WriteFile(path, bytes);
    };
    const std::vector<Case> cases = {
        {"developer id", devId, nullptr, nullptr, nullptr, SignatureCheck::Valid, ""},
        {"ad hoc", adhoc, nullptr, nullptr, nullptr, SignatureCheck::ValidAdhoc, ""},
        {"time-stamped while the leaf was valid, expired since",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             // The leaf is long past its end today, but the time stamp 1609459200 comes before its
             // notAfter of 1640995200. The chain is judged at the stamped time, so the verdict
             // stays Valid.
             s.cms->certificates[0].notAfter = 1640995200;  // 2022-01-01
             s.cms->signingTime = 1609459200;               // 2021-01-01
             s.cms->timestamp = 1609459200;
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Valid, ""},
        {"SHA-1 and SHA-256 directories",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             s.hashTypes = {1, 2};
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Valid, ""},
        {"code page", devId, nullptr, [](std::string& exe) { exe[4096 + 10] ^= 1; }, nullptr,
         SignatureCheck::Modified, "code (arm64, page 1)"},
        {"code page under the alternate directory",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             s.hashTypes = {2, 4};
             return s;
         },
         nullptr, [](std::string& exe) { exe[9000] ^= 1; }, nullptr, SignatureCheck::Modified,
         "code (arm64, page 2)"},
        {"ad hoc code page", adhoc, nullptr, [](std::string& exe) { exe[100] ^= 1; }, nullptr,
         SignatureCheck::Modified, "code (arm64, page 0)"},
        {"Info.plist", devId, nullptr, nullptr,
         [&](const std::string& b) {
             write(b + "/Contents/Info.plist",
                   w::PlistBuilder()
                       .String("CFBundleExecutable", "App")
                       .String("CFBundleIdentifier", "com.example.cracked")
                       .Xml());
         },
         SignatureCheck::Modified, "Info.plist"},
        {"Info.plist removed", devId, nullptr, nullptr,
         [](const std::string& b) { ::unlink((b + "/Contents/Info.plist").c_str()); },
         SignatureCheck::Modified, "Info.plist"},
        {"entitlements", devId, nullptr,
         [](std::string& exe) { Replace(exe, "app-sandbox", "app-sandbax"); }, nullptr,
         SignatureCheck::Modified, "entitlements"},
        {"DER entitlements", devId, nullptr,
         [](std::string& exe) {
             // The explicit length is needed because the replacement ends in a zero byte, at which
             // a plain literal would stop. The temporary strings live until Replace returns, so
             // the views it takes of them stay valid.
             Replace(exe, std::string("\x70\x03\x02\x01\x01", 5),
                     std::string("\x70\x03\x02\x01\x00", 5));
         },
         nullptr, SignatureCheck::Modified, "entitlements"},
        {"requirements", devId, nullptr,
         [](std::string& exe) {
             // Without the length of 12 the pattern would end at its first zero byte and be only
             // three bytes long, matching more than this blob. Just the last of the twelve bytes
             // differs.
             Replace(exe, std::string("\xFA\xDE\x0C\x00\x00\x00\x00\x0C\x00\x00\x00\x01", 12),
                     std::string("\xFA\xDE\x0C\x00\x00\x00\x00\x0C\x00\x00\x00\x02", 12));
         },
         nullptr, SignatureCheck::Modified, "requirements"},
        {"resource seal", devId, nullptr, nullptr,
         [&](const std::string& b) {
             // The new seal is well formed but no longer lists b.txt, which is still on disk. The
             // detail is nevertheless only "resource seal": once the seal fails its own hash, its
             // entries are not used to report files.
             auto seal = Seal({{"Resources/a.txt", "alpha"}});
             write(b + "/Contents/_CodeSignature/CodeResources", seal);
         },
         SignatureCheck::Modified, "resource seal"},
        {"resources changed, removed and added", devId, nullptr, nullptr,
         [&](const std::string& b) {
             // The new text is as long as the old one, so only its hash can give the change away.
             // With one file changed, one removed and two added, the count is 4, and the detail
             // names the first three in path order before the dots.
             write(b + "/Contents/Resources/a.txt", "alphA");
             ::unlink((b + "/Contents/Resources/b.txt").c_str());
             write(b + "/Contents/Resources/c.txt", "charlie");
             write(b + "/Contents/Resources/d.txt", "delta");
         },
         SignatureCheck::Modified,
         "4 resources (Contents/Resources/a.txt, Contents/Resources/b.txt, "
         "Contents/Resources/c.txt, ...)"},
        {"a file the rules omit, and the stapled ticket", devId, nullptr, nullptr,
         [&](const std::string& b) {
             // Neither file is listed in the seal, and an ordinary unlisted file such as c.txt
             // above counts as a finding. These two are the exceptions that must not.
             write(b + "/Contents/Resources/.DS_Store", "x");
             write(b + "/Contents/CodeResources", w::StapledTicket());
         },
         SignatureCheck::Valid, ""},
        {"a sealed file replaced by a link", devId, nullptr, nullptr,
         [](const std::string& b) {
             ::unlink((b + "/Contents/Resources/a.txt").c_str());
             // The old file is unlinked first because a link cannot be made where a name already
             // exists. What the link points to does not matter to the verdict: a sealed regular
             // file has to stay one.
             testing::MakeSymlink("/etc/passwd", b + "/Contents/Resources/a.txt");
         },
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"flipped CMS byte", devId, nullptr, FlipCmsByte, nullptr, SignatureCheck::Broken, "CMS"},
        {"root not the trusted one, names as Apple's",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             // Entry 2 is the root. It gets a key of its own and keeps its names, so its
             // fingerprint differs from the pinned one, which shows that names alone earn no
             // trust.
             s.cms->certificates[2].shared = false;
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Untrusted, "root"},
        {"leaf expired at signing",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             s.cms->certificates[0].notAfter = 1640995200;  // 2022-01-01
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Untrusted, "certificate has expired"},
        {"leaf signs a further leaf",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             // Issuers are given as positions in this list, so inserting at the front moves the
             // old leaf from 0 to 1, the authority from 1 to 2 and the root from 2 to 3, and the
             // issuers have to follow.
             s.cms->certificates.insert(
                 s.cms->certificates.begin(),
                 w::CertSpec("Developer ID Application: Mallory (MAL1234567)", 1));
             // An issuer of 1 becomes 2 and one of 2 becomes 3. The loop also moves the new leaf's
             // issuer from 1 to 2, which is why it is set back to 1 afterwards, to the old leaf.
             for (auto& c : s.cms->certificates) {
                 if (c.issuer >= 1) ++c.issuer;
             }
             s.cms->certificates[0].issuer = 1;
             s.cms->certificates[1].ca = false;  // a Developer ID leaf is no authority
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Untrusted, ""},
        {"CDHashes missing a CodeDirectory",
         [] {
             w::SignedSlice s = DeveloperIdSlice();
             s.hashTypes = {1, 2};
             // The same two directories are Valid in the intact case above. Here the signer's list
             // of CDHashes leaves the alternate one out, so nothing signed vouches for it and the
             // signature counts as Broken.
             s.listAlternates = false;
             return s;
         },
         nullptr, nullptr, nullptr, SignatureCheck::Broken, "CDHashes"},
        {"unsigned", nullptr,
         [](const w::SignedSlice&) {
             // The given slice is not used. WriteApp still writes a seal into the bundle, so the
             // case also shows that the verdict rests on the executable and not on the presence of
             // _CodeSignature.
             return w::MachO64({w::kCpuArm64, 0});
         },
         nullptr, nullptr, SignatureCheck::NotSigned, ""},
        {"universal, both Developer ID", devId,
         [](const w::SignedSlice& s) {
             w::SignedSlice intel = s;
             intel.cpuType = w::kCpuX86_64;
             return w::UniversalOf({{w::kCpuX86_64, 3, w::SignedMachO64(intel)},
                                    {w::kCpuArm64, 0, w::SignedMachO64(s)}});
         },
         nullptr, nullptr, SignatureCheck::Valid, ""},
        {"universal, the slice not shown altered", devId,
         [](const w::SignedSlice& s) {
             w::SignedSlice intel = s;
             intel.cpuType = w::kCpuX86_64;
             return w::UniversalOf({{w::kCpuX86_64, 3, w::SignedMachO64(intel)},
                                    {w::kCpuArm64, 0, w::SignedMachO64(s)}});
         },
         [](std::string& exe) { exe[16384 + 5000] ^= 1; }, nullptr, SignatureCheck::Modified,
         "code (x86_64, page 1)"},
        {"universal, ad hoc arm64 beside an unsigned x86_64", adhoc,
         [](const w::SignedSlice& s) {
             // Alone, these slices would be ValidAdhoc and NotSigned. Together they are Broken,
             // because one verdict has to hold whichever slice runs.
             return w::UniversalOf({{w::kCpuX86_64, 3, w::MachO64({w::kCpuX86_64, 3})},
                                    {w::kCpuArm64, 0, w::SignedMachO64(s)}});
         },
         nullptr, nullptr, SignatureCheck::Broken, "slices signed differently: x86_64 not signed"},
        {"universal, Developer ID beside a broken one", devId,
         [](const w::SignedSlice& s) {
             w::SignedSlice intel = s;
             intel.cpuType = w::kCpuX86_64;
             // The byte is flipped before the slices are joined, so the arm64 slice stays intact
             // and the broken one has to decide the verdict for the whole file.
             std::string broken = w::SignedMachO64(intel);
             FlipCmsByte(broken);
             return w::UniversalOf(
                 {{w::kCpuX86_64, 3, broken}, {w::kCpuArm64, 0, w::SignedMachO64(s)}});
         },
         nullptr, nullptr, SignatureCheck::Broken, "CMS"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const w::SignedSlice slice = c.slice ? c.slice() : w::SignedSlice{};
        std::string exe = c.build ? c.build(slice) : Thin(slice);
        if (c.alterExecutable) c.alterExecutable(exe);
        // The counter gives each case a folder of its own, App0.app, App1.app and so on, so that
        // no case sees files left by another. The executable inside is still called App, as
        // Info.plist says.
        const std::string bundle = WriteApp(dir, "App" + std::to_string(n++), exe);
        if (c.alterBundle) c.alterBundle(bundle);
        const SignatureVerdict v = VerifyBundleSignature(bundle, TestOptions());
        EXPECT_EQ(SignatureCheckToken(v.check), std::string(SignatureCheckToken(c.check)));
        // An empty detail is compared too, except for Untrusted, where it means that the wording
        // is left open. A non-empty one is always compared in full.
        if (!c.detail.empty() || c.check != SignatureCheck::Untrusted) {
            EXPECT_EQ(v.detail, c.detail);
        }
    }
}

// The published executables keep their whole signature regions but not their code: the CMS
// and the chain to Apple's root verify on Apple-issued certificates, the code does not.
TEST(SignatureCheckTest, PublishedSignatures) {
    // Each fixture is judged twice, because the signature can be sound on its own while the code
    // it describes does not match it.
    struct Published {
        const char* fixture;
        SignatureCheck region;  // the arm64 slice's signature alone
        SignatureCheck whole;
    };
    const Published cases[] = {
        {"sentry-cli", SignatureCheck::Valid, SignatureCheck::Modified},
        {"esbuild-arm64", SignatureCheck::ValidAdhoc, SignatureCheck::Modified},
        {"macos-trash", SignatureCheck::ValidAdhoc, SignatureCheck::Modified},
    };
    for (const Published& p : cases) {
        SCOPED_TRACE(p.fixture);
        const auto image = w::LoadSparseImage(
            testing::FixturePath(std::string("codesign/") + p.fixture + ".sparse"));
        ASSERT_TRUE(image);
        const std::string bytes = w::FlattenSparseImage(*image, 64 << 20);
        MemorySource source(bytes);
        const EmbeddedSignature embedded = ReadEmbeddedSignature(source);
        ASSERT_EQ(embedded.status, EmbeddedStatus::Signed);
        // Works on the signature alone and never hashes the code, so the gaps in these images do
        // not matter here.
        EXPECT_EQ(CheckSignatureRegion(embedded.region, VerifyOptions{}).check, p.region);
        const ExecutableCheck whole = VerifyExecutable(source, {}, VerifyOptions{});
        EXPECT_EQ(whole.verdict.check, p.whole);
        // rfind with position 0 tests for a prefix. The page number is left open, as it depends on
        // which code the fixture lacks.
        EXPECT_EQ(whole.verdict.detail.rfind("code (arm64, page ", 0), 0u) << whole.verdict.detail;
    }
    // The same real chain with another root pinned.
    const auto image = w::LoadSparseImage(testing::FixturePath("codesign/sentry-cli.sparse"));
    const std::string bytes = w::FlattenSparseImage(*image, 64 << 20);
    MemorySource source(bytes);
    const EmbeddedSignature embedded = ReadEmbeddedSignature(source);
    // The same region was Valid in the loop above under the default options, so the pinned root is
    // the only thing that can have changed the verdict.
    EXPECT_EQ(CheckSignatureRegion(embedded.region, TestOptions()).check,
              SignatureCheck::Untrusted);
    // One published executable kept whole: its ad-hoc arm64 slice hashes as signed.
    const std::string trash = testing::ReadFile(testing::FixturePath("codesign/macos-trash"));
    // The alteration further down picks its byte from the file's size, so a different fixture
    // would move it: 726312 / 2 = 363156.
    ASSERT_EQ(trash.size(), 726312u);
    MemorySource trashSource(trash);
    // Its x86_64 slice is not signed at all: an Intel Mac would run unsigned code.
    const SignatureVerdict trashVerdict =
        VerifyExecutable(trashSource, {}, VerifyOptions{}).verdict;
    EXPECT_EQ(trashVerdict.check, SignatureCheck::Broken);
    EXPECT_EQ(trashVerdict.detail, "slices signed differently: x86_64 not signed");
    std::string altered = trash;
    altered[altered.size() / 2] ^= 1;
    MemorySource alteredSource(altered);
    // The unaltered file is Broken for its unsigned slice. With a page changed as well, Modified
    // takes precedence over that.
    EXPECT_EQ(VerifyExecutable(alteredSource, {}, VerifyOptions{}).verdict.check,
              SignatureCheck::Modified);
    const auto unsignedImage =
        w::LoadSparseImage(testing::FixturePath("codesign/esbuild-x64.sparse"));
    const std::string plain = w::FlattenSparseImage(*unsignedImage, 64 << 20);
    MemorySource unsignedSource(plain);
    // With no signature there are no hashes to compare, so the missing code does not turn this
    // into Modified.
    EXPECT_EQ(VerifyExecutable(unsignedSource, {}, VerifyOptions{}).verdict.check,
              SignatureCheck::NotSigned);
}

// The list is written out by hand, so a new verdict has to be added here to be covered. The last
// check shows that an enumerator's own spelling is not accepted as a token.
TEST(SignatureCheckTest, TokensRoundTrip) {
    for (const auto c :
         {SignatureCheck::Valid, SignatureCheck::ValidAdhoc, SignatureCheck::Modified,
          SignatureCheck::Broken, SignatureCheck::Untrusted, SignatureCheck::NotSigned,
          SignatureCheck::NotChecked}) {
        EXPECT_EQ(SignatureCheckFromToken(SignatureCheckToken(c)), c);
    }
    EXPECT_FALSE(SignatureCheckFromToken("Valid"));
}

}  // namespace
}  // namespace pivra
