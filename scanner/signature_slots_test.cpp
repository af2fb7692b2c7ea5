// What the directory binds and how it may be laid out, every version and slice of nested
// code, and limits that hide nothing: one table per rule, one row per way to break it and
// an intact row, on bundles signed here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "bundle_writers/bytes.h"
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/code_signature.h"
#include "scanner/signature_check.h"
#include "scanner/signature_check_nested.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/signed_bundles.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::TempDir;
using namespace testing;  // the signed-bundle helpers

// A launch- or library-constraint blob; `fill` makes its payload unique in the file.
std::string ConstraintBlob(char fill) {
    // The length of 40 is repeated in the markers given to FlipFirst, which look for forty of the
    // same letter; the two have to change together.
    return w::Blob(0xFADE8181, std::string(40, fill));
}

// Flips the first byte of `marker` in the file.
void FlipFirst(const std::string& path, const std::string& marker) {
    // The length of the file stays the same, so only the hash over the marked bytes can differ. If
    // the marker is missing, the helper returns before writing, and the row goes on with an
    // unchanged file.
    std::string bytes = testing::ReadFile(path);
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    bytes[at] ^= 1;
    testing::WriteFile(path, bytes);
}

// An app whose executable is signed as `alter` leaves it, then changed by `after` (given
// the executable's path).
std::function<std::string(const std::string&)> App(
    w::SignedSlice exe, std::function<void(w::SignedSlice&)> alter,
    std::function<void(const std::string&)> after = nullptr) {
    // Everything is captured by copy because the returned function runs later, when the parameters
    // of App are gone. The captured slice is const inside the lambda, so `alter` works on a
    // further copy, and repeated runs start from the same state.
    return [=](const std::string& dir) {
        w::SignedSlice s = exe;
        alter(s);
        WriteBundle(dir + "/App.app", AppSpec(s), {});
        // By now the bundle is signed and sealed on disk, so what `after` does is not reflected in
        // any hash, unlike the changes made by `alter`.
        if (after) after(dir + "/App.app/Contents/MacOS/App");
        return dir + "/App.app";
    };
}

// A special slot ties a blob to the directory by its hash, and the rows break that tie from both
// ends: the blob edited, the blob gone while its hash stays, and the blob there while its slot is
// empty. The highest slot accepted is 11, so a directory that claims 12 is Broken before any blob
// is compared.
TEST(SignatureRules, EverySpecialSlot) {
    const auto constraints = [](w::SignedSlice& s) {
        // Launch constraints go in slot 8 and library constraints in slot 11. Each has its own
        // fill letter, so a row can damage one and expect just that one to be named.
        s.specialBlobs = {{8, ConstraintBlob('s')}, {11, ConstraintBlob('l')}};
    };
    const auto wrapped = [](w::SignedSlice& s) {
        // Slots 4 and 6 hold raw data inside a wrapper blob. The wrapper is part of the format:
        // the last row puts another kind of blob in slot 6 and is Broken even though it was signed
        // that way.
        s.specialBlobs = {{4, w::WrapperBlob(std::string(24, 't'))},
                          {6, w::WrapperBlob(std::string(24, 'r'))}};
    };
    RunVerdictTable({
        {"intact, launch and library constraints bound", App(AdHoc(), constraints),
         SignatureCheck::ValidAdhoc, ""},
        {"intact, Developer ID, raw data at slots 4 and 6", App(DeveloperId(), wrapped),
         SignatureCheck::Valid, ""},
        {"launch constraints edited after signing",
         App(AdHoc(), constraints,
             [](const std::string& exe) { FlipFirst(exe, std::string(40, 's')); }),
         SignatureCheck::Modified, "launch constraints"},
        {"library constraints edited after signing, Developer ID",
         App(DeveloperId(), constraints,
             [](const std::string& exe) { FlipFirst(exe, std::string(40, 'l')); }),
         SignatureCheck::Modified, "library constraints"},
        {"launch constraints removed after signing",
         App(AdHoc(),
             [&](w::SignedSlice& s) {
                 // `constraints` is captured by reference, which is sound because the whole table
                 // runs before this test returns.
                 constraints(s);
                 // The blob is left out while the directory keeps its hash. A missing blob
                 // therefore has to count as a change and not as an optional part that happens to
                 // be absent.
                 s.droppedSlots = {8};
             }),
         SignatureCheck::Modified, "launch constraints"},
        {"launch constraints present, their slot empty",
         App(AdHoc(),
             [&](w::SignedSlice& s) {
                 constraints(s);
                 // The reverse of the row above: the blob is there, but the directory records no
                 // hash for it. If an empty slot were taken to mean that there is nothing to
                 // compare, any contents would pass.
                 s.unboundSlots = {8};
             }),
         SignatureCheck::Modified, "launch constraints"},
        {"entitlements present, their slot empty",
         App(AdHoc(),
             [](w::SignedSlice& s) {
                 s.specialBlobs = {{5, w::EntitlementsBlob(w::EntitlementsXml({{"k", true}}))}};
                 // The same rule for entitlements in slot 5, where unbound contents would be shown
                 // as if they had been signed.
                 s.unboundSlots = {5};
             }),
         SignatureCheck::Modified, "entitlements"},
        {"raw data at slot 4 edited after signing",
         App(AdHoc(), wrapped,
             [](const std::string& exe) { FlipFirst(exe, std::string(24, 't')); }),
         SignatureCheck::Modified, "application data"},
        {"twelve special slots", App(AdHoc(), [](w::SignedSlice& s) { s.specialSlotCount = 12; }),
         SignatureCheck::Broken, "more than 11 special slots"},
        {"raw data at slot 6 outside a wrapper",
         App(AdHoc(),
             [](w::SignedSlice& s) {
                 s.specialBlobs = {{6, w::Blob(0xFADE0C00, "x")}};
             }),
         SignatureCheck::Broken, ""},
    });
}

// Two kinds of refusal are kept apart. A version outside the supported range is NotChecked, since
// nothing is known to be wrong, and its number is printed in hexadecimal: 0x30000 gives "30000". A
// directory that contradicts itself or its certificate is Broken. The identifier offset 0xFFFFFF00
// is 256 short of the 32-bit limit, so a bounds test that adds to it in 32 bits would wrap round
// to a small number.
TEST(SignatureRules, CodeDirectoryIntegrity) {
    RunVerdictTable({
        {"intact, SHA-1 and SHA-256 directories",
         App(AdHoc(),
             [](w::SignedSlice& s) {
                 // The ad hoc flag is on both directories here, which makes this the intact
                 // partner of the row that sets it on the first one only.
                 s.hashTypes = {1, 2};
             }),
         SignatureCheck::ValidAdhoc, ""},
        {"intact, Team ID the leaf's", App(DeveloperId(), [](w::SignedSlice&) {}),
         SignatureCheck::Valid, ""},
        {"a version newer than any this reader understands",
         App(AdHoc(), [](w::SignedSlice& s) { s.directoryVersion = 0x30000; }),
         SignatureCheck::NotChecked, "CodeDirectory version 30000 not supported"},
        {"a version before the first",
         App(AdHoc(), [](w::SignedSlice& s) { s.directoryVersion = 0x20000; }),
         SignatureCheck::NotChecked, "CodeDirectory version 20000 not supported"},
        {"two directories of one hash type",
         App(AdHoc(),
             [](w::SignedSlice& s) {
                 // With two directories of the same hash type there is no rule to say which one
                 // counts, so the signature is refused and neither is picked.
                 s.hashTypes = {2, 2};
             }),
         SignatureCheck::Broken, "two CodeDirectories of one hash type"},
        {"identifier offset past the directory",
         App(AdHoc(), [](w::SignedSlice& s) { s.identifierOffset = 0xFFFFFF00; }),
         SignatureCheck::Broken, "CodeDirectory identifier outside it"},
        {"an alternate directory without the ad hoc flag beside an ad hoc one",
         App(AdHoc(),
             [](w::SignedSlice& s) {
                 s.hashTypes = {1, 2};
                 // Leaves the flag off the alternate directory, so the two disagree on whether a
                 // certificate is to be expected.
                 s.adhocFirstOnly = true;
             }),
         SignatureCheck::Broken, "CodeDirectories differ in the ad hoc flag"},
        {"Team ID of another team than the leaf's",
         App(DeveloperId(), [](w::SignedSlice& s) { s.teamId = "OTHER12345"; }),
         SignatureCheck::Broken, "Team ID"},
    });
}

// The facts shown come from the same reader: what the check refuses is not shown as a
// signature either.
TEST(SignatureRules, DisplayReadsWhatTheCheckReads) {
    // `shown` tells whether parsing must succeed. The refused rows repeat alterations from
    // CodeDirectoryIntegrity, so a rule that is relaxed in only one of the two places makes a test
    // fail.
    struct Case {
        const char* name;
        std::function<void(w::SignedSlice&)> alter;
        bool shown;
    };
    const Case cases[] = {
        {"intact", [](w::SignedSlice&) {}, true},
        {"launch constraints bound",
         [](w::SignedSlice& s) {
             s.specialBlobs = {{8, ConstraintBlob('s')}};
         },
         true},
        {"a future version", [](w::SignedSlice& s) { s.directoryVersion = 0x30000; }, false},
        {"two directories of one hash type",
         [](w::SignedSlice& s) {
             s.hashTypes = {2, 2};
         },
         false},
        {"identifier outside", [](w::SignedSlice& s) { s.identifierOffset = 0xFFFFFF00; }, false},
        {"ad hoc flag on one directory only",
         [](w::SignedSlice& s) {
             s.hashTypes = {1, 2};
             s.adhocFirstOnly = true;
         },
         false},
    };
    for (const Case& c : cases) {
        w::SignedSlice s = AdHoc();
        c.alter(s);
        const std::string bytes = w::SignedMachO64(s);
        MemorySource source(bytes);
        const EmbeddedSignature sig = ReadEmbeddedSignature(source);
        // Even the refused signatures must be found: ReadEmbeddedSignature locates the region
        // without judging its contents, and the refusal has to come from ParseSuperBlob. Without
        // this check, a region that was never found could pass for a refusal.
        ASSERT_EQ(sig.status, EmbeddedStatus::Signed) << c.name;
        EXPECT_EQ(ParseSuperBlob(sig.region).has_value(), c.shown) << c.name;
    }
}

// A framework of two versions nested in an app: `B` current, `A` beside it, both signed as
// `exe`; the app's seal records B's CDHash with `requirement` (given both versions' CDHashes;
// default: both listed). `after` changes the app (given the framework's path).
std::function<std::string(const std::string&)> VersionedFramework(
    w::SignedSlice exe,
    std::function<std::string(const std::string&, const std::string&)> requirement,
    std::function<void(const std::string&)> after = nullptr) {
    // Works from the inside out. Both versions are signed first, because the app's seal needs
    // their CDHashes, then the app is sealed around them, and `after` makes its change last.
    return [=](const std::string& dir) {
        const std::string app = dir + "/App.app";
        const std::string fw = app + "/Contents/Frameworks/Foo.framework";
        w::SignedBundleSpec current = FrameworkSpec(exe);
        current.version = "B";
        w::SignedBundleSpec other = FrameworkSpec(exe);
        other.version = "A";
        // Keeps the Current link on B. Version A is then reached only by a check that goes through
        // the folders under Versions.
        other.current = false;
        // The resources are bound through the seal into the directory, so a different f.txt gives
        // A a CDHash of its own, even though both versions start from the same executable.
        other.resources = {{"Resources/f.txt", "foxtrot, older"}};
        const w::SignedBundleFiles b = w::SignedBundle(current);
        const w::SignedBundleFiles a = w::SignedBundle(other);
        WriteFiles(fw, b);
        WriteFiles(fw, a);
        w::SignedBundleSpec spec = AppSpec(exe);
        // The seal has room for one CDHash per entry, and it is B's. Only the requirement on the
        // next line can tie A to the seal.
        spec.nested = {{"Frameworks/Foo.framework", b.cdhash}};
        spec.nestedRequirements = {{"Frameworks/Foo.framework", requirement(b.cdhash, a.cdhash)}};
        WriteFiles(app, w::SignedBundle(spec));
        if (after) after(fw);
        return app;
    };
}

// The loop variable is unsigned because %02x takes an int: a negative char such as 0xE1 would
// print as ffffffe1 and be cut to "ff" by the buffer, which holds two digits and the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Joins one clause per hash. For twenty bytes of 'a' and twenty of 'b' the result is cdhash
// H"6161..." or cdhash H"6262...", with forty digits in each. The separator goes in front of every
// clause but the first, so the text never ends in "or". An empty list gives an empty requirement.
std::string CdHashRequirement(const std::vector<std::string>& hashes) {
    std::string out;
    for (const std::string& h : hashes) {
        out += (out.empty() ? "" : " or ") + std::string("cdhash H\"") + Hex(h) + "\"";
    }
    return out;
}

const auto kBothListed = [](const std::string& b, const std::string& a) {
    return CdHashRequirement({b, a});
};

// Offset 4096 + 10 lies in page 1, the page that the expected details name. The file must be
// longer than 4106 bytes, as the index is not checked.
void AlterCodePage(const std::string& path) {
    std::string bytes = testing::ReadFile(path);
    bytes[4096 + 10] ^= 1;
    testing::WriteFile(path, bytes);
}

// The detail tells where the mismatch was found. A fault inside version A starts with the
// framework's path and then Versions/A. A version that is sound in itself but not named by the
// requirement is a mismatch with the app's own seal, so the framework is listed there as a changed
// resource.
TEST(SignatureRules, EveryFrameworkVersion) {
    const std::string shown = "nested code Contents/Frameworks/Foo.framework: ";
    RunVerdictTable({
        {"intact, two versions, both named by the requirement",
         VersionedFramework(AdHoc(), kBothListed), SignatureCheck::ValidAdhoc, ""},
        {"the other version's code patched",
         VersionedFramework(AdHoc(), kBothListed,
                            [](const std::string& fw) { AlterCodePage(fw + "/Versions/A/Foo"); }),
         SignatureCheck::Modified, shown + "Versions/A: code (arm64, page 1)"},
        {"the other version's executable unsigned",
         VersionedFramework(AdHoc(), kBothListed,
                            [](const std::string& fw) {
                                // Replaces A's executable with one that carries no signature. The
                                // seal of that version is still on disk and must not stand in for
                                // it.
                                testing::WriteFile(fw + "/Versions/A/Foo", w::MachO64({}));
                            }),
         SignatureCheck::Modified, shown + "Versions/A: not signed"},
        {"the other version's resource changed",
         VersionedFramework(AdHoc(), kBothListed,
                            [](const std::string& fw) {
                                // The path in the detail is relative to the framework and includes
                                // the version folder, because the framework is checked as a bundle
                                // of its own.
                                testing::WriteFile(fw + "/Versions/A/Resources/f.txt", "x");
                            }),
         SignatureCheck::Modified, shown + "Versions/A: 1 resource (Versions/A/Resources/f.txt)"},
        {"the other version not named by the requirement",
         VersionedFramework(AdHoc(), [](const std::string& b,
                                        const std::string&) { return CdHashRequirement({b}); }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"the other version a link out of the bundle",
         VersionedFramework(AdHoc(), kBothListed,
                            [](const std::string& fw) {
                                // The real folder has to go before a link can take its name. The
                                // link leads out of the bundle, so it is reported as unsealed
                                // contents and not followed as a version.
                                std::filesystem::remove_all(fw + "/Versions/A");
                                testing::MakeSymlink("/tmp", fw + "/Versions/A");
                            }),
         SignatureCheck::Modified, shown + "unsealed contents: Versions/A"},
        {"Current a link to itself",
         VersionedFramework(AdHoc(), kBothListed,
                            [](const std::string& fw) {
                                ::unlink((fw + "/Versions/Current").c_str());
                                // A link to itself never resolves. The check has to end with a
                                // verdict instead of looping, and it must not fall back on one of
                                // the two versions that are still there.
                                testing::MakeSymlink("Current", fw + "/Versions/Current");
                            }),
         SignatureCheck::Modified, shown + "no current version"},
        // A version signed by a certificate that the seal does not name by CDHash is tied to
        // the seal by its requirement; one the check does not understand leaves it open.
        {"the other version under a requirement it satisfies",
         VersionedFramework(DeveloperId(),
                            [](const std::string&, const std::string&) {
                                return std::string("anchor apple generic");
                            }),
         SignatureCheck::Valid, ""},
        {"the other version under a requirement not understood",
         VersionedFramework(DeveloperId(),
                            [](const std::string&, const std::string&) {
                                return std::string("anchor apple generic and notarized");
                            }),
         SignatureCheck::NotChecked,
         shown + "Versions/A arm64 not recorded by the seal, its requirement not evaluated"},
    });
}

// A universal framework (arm64, x86_64) nested in an app whose seal records the arm64
// slice's CDHash with `requirement` (given both slices' CDHashes); `replace` signs a
// different x86_64 (or arm64) slice into place afterwards.
std::function<std::string(const std::string&)> UniversalFramework(
    w::SignedSlice exe, std::function<std::string(const std::vector<std::string>&)> requirement,
    std::function<void(w::SignedBundleSpec&)> replace = nullptr) {
    // The framework is signed once to obtain the hashes for the app's seal. If `replace` is given,
    // it is signed again with the change, and only the new executable goes to disk, so the app's
    // seal keeps describing the first signing.
    return [=](const std::string& dir) {
        const std::string app = dir + "/App.app";
        const std::string fw = app + "/Contents/Frameworks/Foo.framework";
        w::SignedBundleSpec spec = FrameworkSpec(exe);
        // Copied from the finished framework spec and not from `exe`, so that the slice carries
        // whatever FrameworkSpec added and differs only in its CPU.
        w::SignedSlice intel = spec.executable;
        intel.cpuType = w::kCpuX86_64;
        intel.cpuSubtype = 3;
        spec.moreSlices = {intel};
        const w::SignedBundleFiles files = w::SignedBundle(spec);
        WriteFiles(fw, files);
        if (replace) {
            w::SignedBundleSpec other = spec;
            replace(other);
            for (const auto& [path, bytes] : w::SignedBundle(other).files) {
                // Signing again yields a whole bundle, but the other files stay as first written.
                // The difference from the recorded hashes is then confined to the executable.
                if (path == "Versions/A/Foo") testing::WriteFile(fw + "/" + path, bytes);
            }
        }
        w::SignedBundleSpec outer = AppSpec(exe);
        outer.nested = {{"Frameworks/Foo.framework", files.cdhash}};
        // `files` comes from the first signing, before any replacement, so the hashes are those
        // the app was sealed with and the replaced slice is missing from them.
        outer.nestedRequirements = {{"Frameworks/Foo.framework", requirement(files.sliceCdHashes)}};
        WriteFiles(app, w::SignedBundle(outer));
        return app;
    };
}

// A universal dylib (arm64, x86_64) nested in an app whose seal records the arm64 slice's
// CDHash and a requirement naming both slices; the x86_64 slice is signed from `intelCode`.
std::string UniversalDylibApp(const std::string& dir, const std::string& intelCode) {
    const std::string app = dir + "/App.app";
    w::SignedSlice arm = AdHoc("libu");
    w::SignedSlice intel = arm;
    intel.cpuType = w::kCpuX86_64;
    intel.cpuSubtype = 3;
    std::string armHash, intelHash, ignored;
    const std::string armBytes = w::SignedMachO64(arm, &armHash);
    // This signing is done only for its hash, and the bytes are dropped. It fixes the hash that
    // the requirement will name before the code is changed.
    w::SignedMachO64(intel, &intelHash);
    // If `intelCode` is the default code, the second signing gives the same CDHash as the first
    // and the bundle is intact. Any other code gives a slice that is properly signed but has a
    // hash the requirement does not name. That new hash goes to `ignored` so that it cannot reach
    // the seal.
    intel.code = intelCode;
    const std::string intelBytes = w::SignedMachO64(intel, &ignored);
    testing::WriteFile(app + "/Contents/Frameworks/libu.dylib",
                       w::UniversalOf({{arm.cpuType, arm.cpuSubtype, armBytes},
                                       {intel.cpuType, intel.cpuSubtype, intelBytes}}));
    w::SignedBundleSpec spec = AppSpec(AdHoc());
    // Only the arm64 hash is recorded, so the x86_64 slice depends on the requirement alone.
    spec.nested = {{"Frameworks/libu.dylib", armHash}};
    spec.nestedRequirements = {{"Frameworks/libu.dylib", CdHashRequirement({armHash, intelHash})}};
    WriteFiles(app, w::SignedBundle(spec));
    return app;
}

// A replaced slice here is correctly signed in its own right, so checking the nested code by
// itself finds nothing. Only the comparison with the app's seal shows the swap, which is why the
// detail lists the framework or dylib as a changed resource and not as faulty nested code.
TEST(SignatureRules, EverySliceOfNestedCode) {
    const auto listed = [](const std::vector<std::string>& h) { return CdHashRequirement(h); };
    RunVerdictTable({
        {"intact, ad hoc, both slices named", UniversalFramework(AdHoc(), listed),
         SignatureCheck::ValidAdhoc, ""},
        {"x86_64 replaced by other ad hoc code",
         UniversalFramework(
             AdHoc(), listed,
             [](w::SignedBundleSpec& s) { s.moreSlices[0].code = std::string(10000, 'x'); }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"arm64, the slice the seal names, replaced",
         UniversalFramework(
             AdHoc(), listed,
             [](w::SignedBundleSpec& s) { s.executable.code = std::string(10000, 'x'); }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"x86_64 not named, the requirement naming only arm64",
         UniversalFramework(
             AdHoc(), [](const std::vector<std::string>& h) { return CdHashRequirement({h[0]}); }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"intact universal dylib",
         [](const std::string& dir) { return UniversalDylibApp(dir, w::SignedSlice().code); },
         SignatureCheck::ValidAdhoc, ""},
        {"universal dylib, x86_64 replaced by other ad hoc code",
         [](const std::string& dir) { return UniversalDylibApp(dir, std::string(10000, 'x')); },
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/libu.dylib)"},
        {"Developer ID, the requirement satisfied",
         UniversalFramework(
             DeveloperId(),
             [](const std::vector<std::string>&) { return std::string("anchor apple generic"); }),
         SignatureCheck::Valid, ""},
        {"Developer ID, the requirement naming another team",
         UniversalFramework(DeveloperId(),
                            [](const std::vector<std::string>&) {
                                // This requirement can be evaluated and is false for the leaf's
                                // team, so the verdict is Modified. The next row has one that
                                // cannot be evaluated, which gives NotChecked.
                                return std::string(
                                    "anchor apple generic and certificate leaf[subject.OU] = "
                                    "\"OTHER99999\"");
                            }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"Developer ID, the requirement not understood",
         UniversalFramework(DeveloperId(),
                            [](const std::vector<std::string>&) {
                                return std::string("anchor apple generic and anchor trusted");
                            }),
         SignatureCheck::NotChecked,
         "nested code Contents/Frameworks/Foo.framework: x86_64 not recorded by the seal, its "
         "requirement not evaluated"},
    });
}

// The seal entry against the slices found: the recorded CDHash on the slice the seal names,
// the requirement for every other slice and version.
TEST(SignatureRules, SealEntryAgainstEverySlice) {
    // Twenty bytes is the length of a CDHash. Repeating one letter keeps the three apart and makes
    // them easy to recognise in hexadecimal, as 61, 62 and 63.
    const std::string a(20, 'a'), b(20, 'b'), c(20, 'c');
    const auto slice = [](const char* arch, std::string hash) {
        SliceIdentity s;
        s.arch = arch;
        s.cdHashes = {std::move(hash)};
        return s;
    };
    // A unit is one version of the code with its slices. The empty name stands for the unit that
    // needs no path in the detail, while "Versions/A" is put in front of the architecture.
    // `universal` tests several slices in one unit, and `versions` tests one slice in each of two.
    const std::vector<CodeUnit> universal = {{"", {slice("arm64", a), slice("x86_64", b)}}};
    const std::vector<CodeUnit> versions = {{"", {slice("arm64", a)}},
                                            {"Versions/A", {slice("arm64", c)}}};
    // An empty `cdhash` means that the seal records none, so every slice has to meet the
    // requirement, the first one included. No signature is checked here: Valid says only that the
    // entry and the slices agree.
    struct Case {
        const char* name;
        std::string cdhash, requirement;
        std::vector<CodeUnit> units;
        SignatureCheck check;
        std::string detail;
    };
    // The recorded CDHash must be on some slice, and a requirement that names every slice does not
    // make up for its absence. A slice that carries it needs nothing more, so an open requirement
    // is reported for x86_64 when arm64 is recorded, but for arm64 when nothing is. A requirement
    // that breaks off after "or" counts as not understood, not as false.
    const Case cases[] = {
        {"both slices named", a, CdHashRequirement({a, b}), universal, SignatureCheck::Valid, ""},
        {"the recorded CDHash on no slice", c, CdHashRequirement({a, b, c}), universal,
         SignatureCheck::Modified, ""},
        {"a slice the requirement does not name", a, CdHashRequirement({a}), universal,
         SignatureCheck::Modified, ""},
        {"another version named", a, CdHashRequirement({a, c}), versions, SignatureCheck::Valid,
         ""},
        {"another version under a requirement it does not satisfy", a, "anchor apple", versions,
         SignatureCheck::Modified, ""},
        {"another version under a requirement not understood", a, "notarized", versions,
         SignatureCheck::NotChecked,
         "Versions/A arm64 not recorded by the seal, its requirement not evaluated"},
        {"by requirement only, every slice named", "", CdHashRequirement({a, b}), universal,
         SignatureCheck::Valid, ""},
        {"by requirement only, a slice swapped", "", CdHashRequirement({a, c}), universal,
         SignatureCheck::Modified, ""},
        {"by requirement only, not satisfied", "", "identifier \"x\" and anchor apple",
         universal, SignatureCheck::Modified, ""},
        {"by requirement only, not understood", "", "anchor trusted", universal,
         SignatureCheck::NotChecked,
         "arm64 not recorded by the seal, its requirement not evaluated"},
        {"a requirement of CDHashes cut short", a, "cdhash H\"6161\" or", universal,
         SignatureCheck::NotChecked,
         "x86_64 not recorded by the seal, its requirement not evaluated"},
    };
    for (const Case& k : cases) {
        const SignatureVerdict v = MatchSealEntry(k.cdhash, k.requirement, k.units);
        EXPECT_EQ(v.check, k.check) << k.name;
        EXPECT_EQ(v.detail, k.detail) << k.name;
    }
}

// Helpers inside helpers, `depth` deep, in an ad hoc app.
std::string NestedHelpers(const std::string& dir, int depth) {
    std::vector<NestedSpec> inner;
    // Builds from the innermost helper outwards. The first round makes a helper with nothing in
    // it, and each later round wraps the result so far in another, so a depth of 2 gives H.app
    // inside H.app. A depth of 0 leaves the app without helpers.
    for (int k = 0; k < depth; ++k) {
        NestedSpec outer{"Library/LoginItems/H.app", HelperSpec(AdHoc()), inner, std::nullopt};
        inner = {outer};
    }
    WriteBundle(dir + "/Deep.app", AppSpec(AdHoc()), inner);
    return dir + "/Deep.app";
}

TEST(SignatureRules, NestingDepthExactly) {
    std::string tooDeep;
    // Each level puts its own path in front of what the level below reports. The helper that is
    // refused lies one past the limit, so the prefix appears kMaxNestingDepth + 1 times.
    for (int k = 0; k < kMaxNestingDepth + 1; ++k) {
        tooDeep += "nested code Contents/Library/LoginItems/H.app: ";
    }
    RunVerdictTable({
        {"as deep as the limit",
         [](const std::string& dir) { return NestedHelpers(dir, kMaxNestingDepth); },
         SignatureCheck::ValidAdhoc, ""},
        {"one deeper",
         [](const std::string& dir) { return NestedHelpers(dir, kMaxNestingDepth + 1); },
         SignatureCheck::NotChecked,
         tooDeep + "nested deeper than " + std::to_string(kMaxNestingDepth)},
    });
}

// An ad hoc app holding `count` nested dylibs (lib0000.dylib, ...), then changed by `after`
// (given the contents folder).
std::function<std::string(const std::string&)> ManyNested(
    int count, std::function<void(const std::string&)> after = nullptr) {
    return [=](const std::string& dir) {
        const std::string app = dir + "/App.app";
        // One dylib is signed once and its bytes are written under every name. All entries then
        // share a CDHash, and the cost of a run lies in the number of items and not in signing
        // them.
        w::SignedSlice dylib = AdHoc("libx");
        dylib.code = "small";
        std::string cdhash;
        const std::string bytes = w::SignedMachO64(dylib, &cdhash);
        w::SignedBundleSpec spec = AppSpec(AdHoc());
        for (int k = 0; k < count; ++k) {
            char name[32];
            // The padding to four digits makes the order of the names follow the order of the
            // numbers up to 9999, so the item with the highest number also comes last by name. The
            // longest such name has 24 characters and fits the buffer with its terminator.
            std::snprintf(name, sizeof name, "Frameworks/lib%04d.dylib", k);
            testing::WriteFile(app + "/Contents/" + name, bytes);
            spec.nested.emplace_back(name, cdhash);
        }
        WriteFiles(app, w::SignedBundle(spec));
        // The folder is passed with a slash at its end, so the callbacks append their relative
        // path directly.
        if (after) after(app + "/Contents/");
        return app;
    };
}

// At the documented limit of nested items the check is whole; past it, the rest of the
// nested code is not checked, but files added, removed or changed are still found.
TEST(SignatureRules, LimitsHideNothing) {
    // Numbering starts at 0, so with one item too many the last has the limit itself as its
    // number, and that is the one named. The number is written without padding here, which matches
    // the file name only while the limit has at least four digits.
    const std::string over = "nested code Contents/Frameworks/lib" +
                             std::to_string(kMaxNestedItems) + ".dylib: over " +
                             std::to_string(kMaxNestedItems) + " nested items";
    // The last three rows show the precedence: a change that was found gives Modified even though
    // part of the nested code went unchecked, and the detail then speaks of the change and not of
    // the limit.
    RunVerdictTable({
        {"as many nested items as the limit", ManyNested(kMaxNestedItems),
         SignatureCheck::ValidAdhoc, ""},
        {"one more", ManyNested(kMaxNestedItems + 1), SignatureCheck::NotChecked, over},
        {"one more, and a file added",
         ManyNested(kMaxNestedItems + 1,
                    [](const std::string& c) { testing::WriteFile(c + "Resources/new.txt", "n"); }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/new.txt)"},
        {"one more, and a file removed",
         ManyNested(kMaxNestedItems + 1,
                    [](const std::string& c) { ::unlink((c + "Resources/b.txt").c_str()); }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/b.txt)"},
        {"one more, and a file changed",
         ManyNested(kMaxNestedItems + 1,
                    [](const std::string& c) { testing::WriteFile(c + "Resources/a.txt", "A"); }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
    });
}

// The checking time comes from a time-stamp token only when the token signs this very
// signature and its authority chains to the pinned root.
TEST(SignatureRules, TimeStampTokens) {
    // Sets up a signature whose leaf had expired by the signing time it claims, 1700000000 against
    // a notAfter of 1640995200. Only an accepted token, dated 1609459200, can make it Valid, so
    // the verdict shows directly whether the token was used. `token` is captured by value because
    // the slice is altered later, when the table runs.
    const auto expired = [](std::function<void(w::CmsSpec&)> token) {
        return App(DeveloperId(), [token](w::SignedSlice& s) {
            s.cms->certificates[0].notAfter = 1640995200;  // 2022-01-01
            s.cms->signingTime = 1700000000;               // 2023: after it
            s.cms->timestamp = 1609459200;                 // 2021: inside its life
            // Runs last, so a row can override any of the times set above.
            token(*s.cms);
        });
    };
    RunVerdictTable({
        {"a token over this signature from an authority under the root",
         expired([](w::CmsSpec& c) { c.timestampUnderRoot = true; }), SignatureCheck::Valid, ""},
        {"that authority's token taken from another signature", expired([](w::CmsSpec& c) {
             c.timestampUnderRoot = true;
             // The token covers 64 unrelated bytes in place of this signature's value. Its
             // authority is still under the root, so the mismatch is the only ground for refusing
             // it. A refused token is simply not used, and the verdict becomes that of the expired
             // leaf.
             c.timestampOver = std::string(64, 'o');
         }),
         SignatureCheck::Untrusted, "certificate has expired"},
        {"a token from an authority of its own",
         expired([](w::CmsSpec& c) { c.timestampUnderRoot = false; }), SignatureCheck::Untrusted,
         "certificate has expired"},
    });
}

}  // namespace
}  // namespace pivra
