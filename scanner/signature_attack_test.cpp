// Bundles altered after signing the way an attacker would do it, each checked for the verdict
// it must get: an app that is not what was signed never reads `valid` or `valid-adhoc`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bundle_writers/bytes.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/signature_check.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/signed_bundles.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::TempDir;
using namespace testing;  // the signed-bundle helpers
using Slices = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;

// Writes a signed bundle at `root` after its nested bundles (path below the contents folder
// -> what to sign); returns its CDHash.
std::string WriteSigned(
    const std::string& root, w::SignedBundleSpec spec,
    const std::vector<std::pair<std::string, w::SignedBundleSpec>>& nested = {}) {
    const std::string contents = root + (spec.framework ? "/Versions/A/" : "/Contents/");
    for (const auto& [path, inner] : nested) {
        // Inner bundles come first because the outer seal records their CDHash, known once they
        // are signed. Bundles nested inside an inner one are not written here, so deeper trees are
        // built by calling this from the inside out.
        w::SignedBundleFiles files = w::SignedBundle(inner);
        WriteFiles(contents + path, files);
        spec.nested.emplace_back(path, files.cdhash);
    }
    const w::SignedBundleFiles files = w::SignedBundle(spec);
    WriteFiles(root, files);
    return files.cdhash;
}

// An app whose main executable is the universal file `make` builds from its finished slices
// (each signed as `slices` says, bound to the app's Info.plist and seal).
std::string UniversalApp(const std::string& dir,
                         const std::vector<std::pair<uint32_t, w::SignedSlice>>& slices,
                         const std::function<std::string(const Slices&)>& make) {
    // The ad hoc app is scaffolding: it puts an Info.plist and a seal on disk, and its executable
    // is overwritten at the end. Reading both back gives the slices the very bytes they must bind,
    // so what a row tests is the universal file.
    const std::string app = dir + "/App.app";
    WriteFiles(app, w::SignedBundle(AppSpec(AdHoc())));
    const std::string info = testing::ReadFile(app + "/Contents/Info.plist");
    const std::string seal = testing::ReadFile(app + "/Contents/_CodeSignature/CodeResources");
    Slices parts;
    for (auto [cpu, s] : slices) {
        s.cpuType = cpu;
        s.cpuSubtype = cpu == w::kCpuX86_64 ? 3 : 0;
        s.infoPlist = info;
        s.codeResources = seal;
        parts.emplace_back(cpu, s.cpuSubtype, w::SignedMachO64(s));
    }
    testing::WriteFile(app + "/Contents/MacOS/App", make(parts));
    return app;
}

// An app whose one-slice executable is signed as `alter` leaves the slice.
std::function<std::string(const std::string&)> AppSignedAs(
    std::function<void(w::SignedSlice&)> alter) {
    // Nothing is built until the table calls this with a folder, after this function has returned,
    // so alter is kept by value. A fresh DeveloperId() slice keeps one row's change out of the
    // next.
    return [alter](const std::string& dir) {
        w::SignedSlice exe = DeveloperId();
        alter(exe);
        WriteSigned(dir + "/App.app", AppSpec(exe));
        return dir + "/App.app";
    };
}

// Puts signed slices into a universal file, then disturbs how the file is put together. The
// offsets poked below follow the 32-bit universal header, in big-endian: 8 bytes with the slice
// count at 4, then 20 bytes per slice with its file offset at 8 and its size at 12.
TEST(SignatureAttack, UniversalFiles) {
    const std::vector<std::pair<uint32_t, w::SignedSlice>> both = {{w::kCpuX86_64, DeveloperId()},
                                                                   {w::kCpuArm64, DeveloperId()}};
    const auto plain = [](const Slices& s) { return w::UniversalOf(s); };
    const auto wide = [](const Slices& s) { return w::UniversalOf(s, true); };
    RunVerdictTable({
        {"intact, 64-bit universal header",
         [&](const std::string& dir) { return UniversalApp(dir, both, wide); },
         SignatureCheck::Valid, ""},
        {"64-bit universal header, x86_64 signed ad hoc",
         [&](const std::string& dir) {
             // A Mac runs the slice that suits its processor, so a Developer ID slice must not
             // speak for an ad hoc one beside it.
             return UniversalApp(dir, {{w::kCpuX86_64, AdHoc()}, {w::kCpuArm64, DeveloperId()}},
                                 wide);
         },
         SignatureCheck::Broken, "slices signed differently: x86_64 ad hoc"},
        {"arm64 listed twice, the second slice ad hoc",
         [&](const std::string& dir) {
             // The same processor listed twice leaves open which slice is meant. The ground is the
             // header and not the differing signatures, as the next row shows with two intact
             // slices.
             return UniversalApp(dir, {{w::kCpuArm64, DeveloperId()}, {w::kCpuArm64, AdHoc()}},
                                 plain);
         },
         SignatureCheck::Broken, "universal header"},
        {"arm64 listed twice, both intact",
         [&](const std::string& dir) {
             return UniversalApp(
                 dir, {{w::kCpuArm64, DeveloperId()}, {w::kCpuArm64, DeveloperId()}}, plain);
         },
         SignatureCheck::Broken, "universal header"},
        {"bytes after the last slice",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 return w::UniversalOf(s) + std::string(4096, '\x90');
             });
         },
         SignatureCheck::Modified, "data after the last slice"},
        {"bytes put in the padding before the first slice",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s);
                 // The first slice starts at 16384 and the table for two slices ends at 8 + 2 * 20
                 // = 48, so byte 16374 lies in the gap, which no slice's signature covers.
                 out[16384 - 10] = 'x';
                 return out;
             });
         },
         SignatureCheck::Modified, "data between slices"},
        {"bytes put in the padding between slices",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s);
                 // Byte 32758 lies just before the second slice at 32768. It is padding only while
                 // the first slice is no longer than 16374 bytes; with a larger one this would
                 // change signed bytes instead.
                 out[2 * 16384 - 10] = 'x';
                 return out;
             });
         },
         SignatureCheck::Modified, "data between slices"},
        {"a slice placed over the universal header",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s);
                 // Field 8 + 8 is the first slice's file offset. At 0 the slice starts on the
                 // header itself, whose bytes would then be both table and code.
                 w::SetBig32(out, 8 + 8, 0);
                 return out;
             });
         },
         SignatureCheck::Broken, "universal header"},
        {"a slice's size grown to take in the next one",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s);
                 // The first slice starts at 16384 and now claims 16484 bytes, so it ends at
                 // 32868, 100 bytes past the start of the second.
                 w::SetBig32(out, 8 + 12, 16384 + 100);
                 return out;
             });
         },
         SignatureCheck::Broken, "slices overlap"},
        {"a slice count that runs the table into the first slice",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s);
                 w::SetBig32(out, 4, 64);
                 return out;
             });
         },
         SignatureCheck::Broken, "universal header"},
        {"the last slice grown over bytes appended after its signature",
         [&](const std::string& dir) {
             return UniversalApp(dir, both, [](const Slices& s) {
                 std::string out = w::UniversalOf(s) + std::string(100, 'x');
                 // Field 8 + 20 + 12 is the second slice's size. Growing it by the 100 bytes
                 // appended puts them inside the slice, so they have to be found there, past the
                 // end of its signature, and not as data after the last slice.
                 w::SetBig32(out, 8 + 20 + 12,
                             static_cast<uint32_t>(std::get<2>(s[1]).size() + 100));
                 return out;
             });
         },
         SignatureCheck::Modified, "data after the signature (arm64)"},
    });
}

// Varies the signature of a one-slice executable in an otherwise ordinary app. The intact rows
// hold unusual but sound layouts, so that a stricter check does not start refusing them. The
// others expect Modified when bytes are not as signed, Broken when the signature contradicts
// itself and Untrusted when its certificates do not hold up.
TEST(SignatureAttack, OneSlice) {
    RunVerdictTable({
        {"intact, SHA-1 and SHA-256 CodeDirectories", AppSignedAs([](w::SignedSlice& s) {
             s.hashTypes = {1, 2};
         }),
         SignatureCheck::Valid, ""},
        {"intact, one page for all the code",
         AppSignedAs([](w::SignedSlice& s) { s.pageLog2 = 0; }), SignatureCheck::Valid, ""},
        {"intact, 1 MiB pages", AppSignedAs([](w::SignedSlice& s) { s.pageLog2 = 20; }),
         SignatureCheck::Valid, ""},
        {"code between the hashed pages and the signature",
         AppSignedAs([](w::SignedSlice& s) { s.unhashedTail = 4096; }), SignatureCheck::Modified,
         "data outside the signature (arm64)"},
        {"a few bytes before the signature left unhashed", AppSignedAs([](w::SignedSlice& s) {
             // A gap of 16 bytes could be taken for alignment, unlike the 4096 of the row before.
             // No page hash covers it either, so the verdict has to be the same.
             s.unhashedTail = 16;
             s.hashTypes = {1, 2};
         }),
         SignatureCheck::Modified, "data outside the signature (arm64)"},
        {"two LC_CODE_SIGNATURE commands",
         AppSignedAs([](w::SignedSlice& s) { s.secondSignatureCommand = true; }),
         SignatureCheck::Broken, ""},
        {"two LC_CODE_SIGNATURE commands, ad hoc", AppSignedAs([](w::SignedSlice& s) {
             // Replaces the whole slice, so it has to come before the flag, which would otherwise
             // be reset.
             s = AdHoc();
             s.secondSignatureCommand = true;
         }),
         SignatureCheck::Broken, ""},
        {"a page patched under the SHA-1 directory only",
         [](const std::string& dir) {
             w::SignedSlice s = DeveloperId();
             s.hashTypes = {2, 1};
             WriteSigned(dir + "/App.app", AppSpec(s));
             const std::string exe = dir + "/App.app/Contents/MacOS/App";
             std::string bytes = testing::ReadFile(exe);
             // Flipping one bit after signing keeps the length and offsets as they were. With
             // 4096-byte pages, byte 5000 falls in page 5000 / 4096 = 1, the page the expected
             // text names.
             bytes[5000] ^= 1;
             testing::WriteFile(exe, bytes);
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "code (arm64, page 1)"},
        {"signed on a throw-away root named like Apple's",
         AppSignedAs([](w::SignedSlice& s) { s.cms->certificates[2].shared = false; }),
         SignatureCheck::Untrusted, "root"},
        {"leaf without the code-signing usage", AppSignedAs([](w::SignedSlice& s) {
             s.cms->certificates[0].extendedKeyUsage = "emailProtection";
         }),
         SignatureCheck::Untrusted, "not for code signing"},
        {"leaf expired when signed, no time-stamp",
         AppSignedAs([](w::SignedSlice& s) { s.cms->certificates[0].notAfter = 1600000000; }),
         SignatureCheck::Untrusted, "certificate has expired"},
        {"leaf expired when signed, a forged time-stamp from inside its life",
         AppSignedAs([](w::SignedSlice& s) {
             // The time-stamp is 1600000000 - 1590000000 = 10000000 seconds, about 116 days,
             // before the leaf's end, so it would excuse the expiry if its word were enough. Being
             // forged, it must leave the verdict as in the row above.
             s.cms->certificates[0].notAfter = 1600000000;
             s.cms->timestamp = 1590000000;
         }),
         SignatureCheck::Untrusted, "certificate has expired"},
        {"CDHashes naming only the first of two directories", AppSignedAs([](w::SignedSlice& s) {
             // With two directories the signed list of CDHashes has to name both, or the second
             // has no place in what the certificate vouches for.
             s.hashTypes = {2, 1};
             s.listAlternates = false;
         }),
         SignatureCheck::Broken, "CDHashes"},
    });
}

// Breaks the tie between a bundle and the executable its Info.plist names: the name, the file
// behind it, or the Info.plist and seal that the code binds. Where signed code is left its own
// signature stays sound, so judging that by itself would not be enough.
TEST(SignatureAttack, MainExecutable) {
    const auto app = [](const std::string& dir) {
        WriteSigned(dir + "/App.app", AppSpec(DeveloperId()));
        return dir + "/App.app";
    };
    // Rewriting Info.plist after signing also breaks its hash in the code. The expected texts
    // speak of the executable because it has to be found before there is a signature to compare
    // the plist with.
    const auto infoNaming = [app](std::string executable) {
        return [app, executable](const std::string& dir) {
            const std::string bundle = app(dir);
            testing::WriteFile(bundle + "/Contents/Info.plist",
                               w::PlistBuilder().String("CFBundleExecutable", executable).Xml());
            return bundle;
        };
    };
    RunVerdictTable({
        {"CFBundleExecutable leaving MacOS/", infoNaming("../Resources/a.txt"),
         SignatureCheck::Modified, "no main executable"},
        {"CFBundleExecutable an absolute path", infoNaming("/bin/sh"), SignatureCheck::Modified,
         "no main executable"},
        {"CFBundleExecutable in another case", infoNaming("APP"), SignatureCheck::Modified,
         "main executable missing"},
        {"main executable a link to a signed file outside",
         [app](const std::string& dir) {
             // The target carries a good signature from another team. Following the link would
             // judge that file instead, so the link itself is the finding. The old file is
             // unlinked first because a symlink cannot take an existing name.
             const std::string bundle = app(dir);
             testing::WriteFile(dir + "/node", w::SignedMachO64(DeveloperId("OTHER12345")));
             ::unlink((bundle + "/Contents/MacOS/App").c_str());
             testing::MakeSymlink(dir + "/node", bundle + "/Contents/MacOS/App");
             return bundle;
         },
         SignatureCheck::Modified, "main executable is a link"},
        {"main executable removed",
         [app](const std::string& dir) {
             const std::string bundle = app(dir);
             ::unlink((bundle + "/Contents/MacOS/App").c_str());
             return bundle;
         },
         SignatureCheck::Modified, "main executable missing"},
        {"Developer ID code that binds nothing, beside a made-up Info.plist",
         [](const std::string& dir) {
             // This slice is given no Info.plist or seal to bind, so its signature says nothing
             // about the bundle around it. A sound Developer ID signature must not lend weight to
             // the identifier claimed here.
             return testing::BundleBuilder(dir, "App.app")
                 .RawInfo(w::PlistBuilder()
                              .String("CFBundleExecutable", "App")
                              .String("CFBundleIdentifier", "com.apple.Safari")
                              .Xml())
                 .Executable("App", w::SignedMachO64(DeveloperId("OTHER12345", "node")))
                 .Build();
         },
         SignatureCheck::Modified, "resources not sealed"},
        {"Info.plist changed and the seal made again",
         [app](const std::string& dir) {
             const std::string bundle = app(dir);
             const std::string info = w::PlistBuilder()
                                          .String("CFBundleExecutable", "App")
                                          .String("CFBundleIdentifier", "com.evil")
                                          .Xml();
             testing::WriteFile(bundle + "/Contents/Info.plist", info);
             // The code still holds the hashes of the first Info.plist and seal, so a new seal
             // cannot bring the bundle back into agreement. The appended space keeps the seal's
             // bytes from equalling the signed ones even if its entries do.
             testing::WriteFile(bundle + "/Contents/_CodeSignature/CodeResources",
                                w::CodeResourcesSeal(
                                    {{"Resources/a.txt", "alpha"}, {"Resources/b.txt", "bravo"}}) +
                                    " ");
             return bundle;
         },
         SignatureCheck::Modified, "Info.plist"},
        {"seal removed",
         [app](const std::string& dir) {
             const std::string bundle = app(dir);
             ::unlink((bundle + "/Contents/_CodeSignature/CodeResources").c_str());
             return bundle;
         },
         SignatureCheck::Modified, "resource seal"},
        {"seal replaced by a link to a copy",
         [app](const std::string& dir) {
             const std::string bundle = app(dir);
             const std::string seal = bundle + "/Contents/_CodeSignature/CodeResources";
             // The copy has the same bytes and would match the hash in the code, so refusal rests
             // on the seal being a link. It is taken before the unlink, while the seal can still
             // be read.
             testing::WriteFile(dir + "/copy", testing::ReadFile(seal));
             ::unlink(seal.c_str());
             testing::MakeSymlink(dir + "/copy", seal);
             return bundle;
         },
         SignatureCheck::Modified, "resource seal"},
    });
}

// An app whose seal is `seal` over the files given (path below Contents/ -> bytes).
std::string AppWithSeal(const std::string& dir, const std::string& seal,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        w::SignedSlice exe = DeveloperId()) {
    const std::string contents = dir + "/App.app/Contents/";
    const std::string info = w::PlistBuilder().String("CFBundleExecutable", "App").Xml();
    // Both must be set before the slice is signed, as the signature covers their hashes. The seal
    // is not derived from the files, so a row can pair them at will, and an intact app needs the
    // right digests from its caller.
    exe.infoPlist = info;
    exe.codeResources = seal;
    testing::WriteFile(contents + "Info.plist", info);
    testing::WriteFile(contents + "_CodeSignature/CodeResources", seal);
    testing::WriteFile(contents + "MacOS/App", w::SignedMachO64(exe));
    for (const auto& [path, bytes] : files) testing::WriteFile(contents + path, bytes);
    return dir + "/App.app";
}

// The digests are of alpha and oscar, the bytes the Resources test writes; if one side changes
// alone, the intact row fails.
std::string SealWithOptional() {
    const auto entry = [](const std::string& bytes, bool optional) {
        w::PlistBuilder e;
        e.Data("hash2", w::DigestOf("SHA256", bytes));
        if (optional) e.Bool("optional", true);
        return e;
    };
    w::PlistBuilder files;
    files.Dict("Resources/a.txt", entry("alpha", false));
    files.Dict("Resources/en.lproj/o.strings", entry("oscar", true));
    // Weights decide where patterns overlap. Resources/en.lproj/locversion.plist matches the
    // .lproj rule at 1000 and its own at 1100, so it is omitted. Resources/en.lproj/evil.js gets
    // no further than 1000, which makes it optional but still sealed. A .DS_Store is omitted at
    // 2000 even inside a .lproj folder.
    w::PlistBuilder rules;
    rules.Bool("^.*", true)
        .Dict("^Resources/.*\\.lproj/",
              w::PlistBuilder().Bool("optional", true).Real("weight", 1000))
        .Dict("^(.*/)?\\.DS_Store$", w::PlistBuilder().Bool("omit", true).Real("weight", 2000))
        .Dict("^Resources/.*\\.lproj/locversion.plist$",
              w::PlistBuilder().Bool("omit", true).Real("weight", 1100));
    return w::PlistBuilder().Dict("files2", files).Dict("rules2", rules).Xml();
}

// A seal of no files whose rules seal everything they match.
// A seal over no files whose rules are the catch-all and `patterns`.
std::string SealWithRules(const std::vector<std::string>& patterns) {
    // The catch-all counts as a rule, so n patterns give n + 1 rules. Patterns are dictionary keys
    // and have to differ for that count to hold.
    w::PlistBuilder rules;
    rules.Bool("^.*", true);
    for (const std::string& p : patterns) rules.Bool(p, true);
    return w::PlistBuilder().Dict("files2", w::PlistBuilder()).Dict("rules2", rules).Xml();
}

// Starts from an app with a required and an optional file and changes the tree after signing, so
// those findings come from comparing the seal with what is on disk. The last rows instead sign a
// seal whose rules are themselves the test.
TEST(SignatureAttack, Resources) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Resources/a.txt", "alpha"}, {"Resources/en.lproj/o.strings", "oscar"}};
    const auto app = [files](const std::string& dir) {
        return AppWithSeal(dir, SealWithOptional(), files);
    };
    // The path handed to alter ends in a slash and names Contents/, so "../../" after it is the
    // folder that holds the app. alter returns void, which an ASSERT_EQ inside it requires.
    const auto then = [app](std::function<void(const std::string& contents)> alter) {
        return [app, alter](const std::string& dir) {
            const std::string bundle = app(dir);
            alter(bundle + "/Contents/");
            return bundle;
        };
    };
    const auto gone = [](const std::string& path) { ::unlink(path.c_str()); };
    RunVerdictTable({
        {"intact", app, SignatureCheck::Valid, ""},
        {"optional file deleted",
         then([&](const std::string& c) { gone(c + "Resources/en.lproj/o.strings"); }),
         SignatureCheck::Valid, ""},
        {"optional file changed", then([](const std::string& c) {
             // Optional excuses absence and nothing else. The new text is as long as oscar, so
             // size alone cannot tell them apart.
             testing::WriteFile(c + "Resources/en.lproj/o.strings", "OSCAR");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/en.lproj/o.strings)"},
        {"optional file replaced by a link", then([&](const std::string& c) {
             // From en.lproj the link leads to Resources/a.txt, which is present and sealed. The
             // entry records a file's digest, so a link in its place is a change, although having
             // nothing there would pass.
             gone(c + "Resources/en.lproj/o.strings");
             testing::MakeSymlink("../a.txt", c + "Resources/en.lproj/o.strings");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/en.lproj/o.strings)"},
        {"file replaced by a hard link to other bytes", then([&](const std::string& c) {
             // A hard link is a regular file, unlike the symlink of the next row, so here the
             // digest has to catch it: other is as long as alpha but hashes differently.
             testing::WriteFile(c + "../../other", "other");
             gone(c + "Resources/a.txt");
             ASSERT_EQ(::link((c + "../../other").c_str(), (c + "Resources/a.txt").c_str()), 0);
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"file replaced by a link to a copy", then([&](const std::string& c) {
             // The target has the sealed bytes, so hashing through the link would pass; what
             // differs is the kind of entry.
             testing::WriteFile(c + "../../copy", "alpha");
             gone(c + "Resources/a.txt");
             testing::MakeSymlink(c + "../../copy", c + "Resources/a.txt");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"file replaced by a FIFO", then([&](const std::string& c) {
             // Opening a FIFO to read normally blocks until a writer comes, and none does, so a
             // check that opened this path like a file could hang.
             gone(c + "Resources/a.txt");
             testing::MakeFifo(c + "Resources/a.txt");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"file replaced by a folder", then([&](const std::string& c) {
             // One change gives two findings: the sealed a.txt is no longer a file, and
             // a.txt/inner is a file the seal does not list, whatever its bytes.
             gone(c + "Resources/a.txt");
             testing::WriteFile(c + "Resources/a.txt/inner", "alpha");
         }),
         SignatureCheck::Modified,
         "2 resources (Contents/Resources/a.txt, "
         "Contents/Resources/a.txt/inner)"},
        {"file added where the rules omit", then([](const std::string& c) {
             testing::WriteFile(c + "Resources/.DS_Store", "x");
             testing::WriteFile(c + "Resources/en.lproj/locversion.plist", "x");
         }),
         SignatureCheck::Valid, ""},
        {"file added where the rules seal", then([](const std::string& c) {
             // The .lproj rule makes this path optional, which covers a missing file and not an
             // added one.
             testing::WriteFile(c + "Resources/en.lproj/evil.js", "x");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/en.lproj/evil.js)"},
        {"sealed name in decomposed form", then([&](const std::string& c) {
             // CC 81 is a combining acute accent in UTF-8, so this name differs from a.txt. It has
             // to be reported as added, in its own bytes, and not be folded onto the sealed entry.
             testing::WriteFile(c + "Resources/a\xCC\x81.txt", "x");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Resources/a\xCC\x81.txt)"},
        {"sealed file renamed to another case", then([&](const std::string& c) {
             ::rename((c + "Resources/a.txt").c_str(), (c + "Resources/A.txt").c_str());
         }),
         SignatureCheck::Modified,
         "2 resources (Contents/Resources/A.txt, "
         "Contents/Resources/a.txt)"},
        {"file added at the bundle root",
         then([](const std::string& c) { testing::WriteFile(c + "../run.sh", "x"); }),
         SignatureCheck::Modified, "unsealed contents: run.sh"},
        {"file added in Contents/",
         then([](const std::string& c) { testing::WriteFile(c + "evil.dylib", "x"); }),
         SignatureCheck::Modified, "1 resource (Contents/evil.dylib)"},
        {"code hidden beside the App Store receipt", then([](const std::string& c) {
             // The receipt alone passes in the next row. That allowance is for the one file and
             // not its folder, so the neighbour is named.
             testing::WriteFile(c + "_MASReceipt/receipt", "receipt");
             testing::WriteFile(c + "_MASReceipt/evil.dylib", "x");
         }),
         SignatureCheck::Modified, "unsealed contents: Contents/_MASReceipt/evil.dylib"},
        {"an App Store receipt", then([](const std::string& c) {
             testing::WriteFile(c + "_MASReceipt/receipt", "receipt");
         }),
         SignatureCheck::Valid, ""},
        {"a folder where the stapled ticket goes", then([](const std::string& c) {
             testing::WriteFile(c + "CodeResources/evil.dylib", "x");
         }),
         SignatureCheck::Modified, "unsealed contents: Contents/CodeResources"},
        {"a rule that is small until its repeats are expanded",
         [](const std::string& dir) {
             std::string pattern;
             // A piece is 19 bytes, so 52 make 988, under the limit of 1024, and 16 is far below
             // the repeat ceiling of 1000. Expanded, a piece has 16 * 10 = 160 dots and the rule
             // 52 * 160 = 8320, too much for the memory RE2 may use on one rule.
             for (int k = 0; k < 52; ++k) pattern += "(.|..|...|....){16}";
             return AppWithSeal(dir, SealWithRules({pattern}), {}, AdHoc());
         },
         SignatureCheck::NotChecked, "resource seal rule refused: too large to match"},
        {"as many rules as allowed, each as large as allowed",
         [](const std::string& dir) {
             std::vector<std::string> patterns;
             // 255 patterns and the catch-all make 256, exactly kMaxRules; the next row makes 257.
             // The number in front keeps the keys distinct. Two pieces expand to 320 dots, which
             // still compiles within the memory cap.
             for (int n = 0; n < 255; ++n) {
                 std::string pattern = "^" + std::to_string(n);
                 for (int k = 0; k < 2; ++k) pattern += "(.|..|...|....){16}";
                 patterns.push_back(pattern);
             }
             return AppWithSeal(dir, SealWithRules(patterns), {}, AdHoc());
         },
         SignatureCheck::ValidAdhoc, ""},
        {"one rule more than allowed",
         [](const std::string& dir) {
             std::vector<std::string> patterns;
             for (int n = 0; n < 256; ++n) patterns.push_back("^" + std::to_string(n));
             return AppWithSeal(dir, SealWithRules(patterns), {}, AdHoc());
         },
         SignatureCheck::NotChecked, "resource seal over 256 rules"},
        {"ad hoc app whose own seal omits everything",
         [](const std::string& dir) {
             // This seal agrees with itself: it lists no files and its one rule omits every path,
             // so comparing it with the tree would find nothing wrong with payload.js. The rules
             // themselves have to be refused.
             const std::string seal =
                 w::PlistBuilder()
                     .Dict("files2", w::PlistBuilder())
                     .Dict("rules2",
                           w::PlistBuilder().Dict("^.*", w::PlistBuilder().Bool("omit", true)))
                     .Xml();
             return AppWithSeal(dir, seal, {{"Resources/payload.js", "evil()"}}, AdHoc());
         },
         SignatureCheck::Broken, "resource seal rules omit more than a bundle may"},
    });
}

// Seals a framework and a helper inside an app, then alters the nested code. The outer seal knows
// a nested bundle by its CDHash, so a change that leaves this hash alone surfaces only when the
// nested bundle is checked in its own right; the text then starts with the nested path.
TEST(SignatureAttack, NestedCode) {
    const std::string fw = "/App.app/Contents/Frameworks/Foo.framework";
    const auto app = [](const std::string& dir) {
        WriteSigned(dir + "/App.app", AppSpec(DeveloperId()),
                    {{"Frameworks/Foo.framework", FrameworkSpec(DeveloperId())},
                     {"Library/LoginItems/Helper.app", HelperSpec(DeveloperId())}});
        return dir + "/App.app";
    };
    const auto then = [app](std::function<void(const std::string& dir)> alter) {
        return [app, alter](const std::string& dir) {
            const std::string bundle = app(dir);
            alter(dir);
            return bundle;
        };
    };
    const std::string fwShown = "nested code Contents/Frameworks/Foo.framework: ";
    RunVerdictTable({
        {"intact", app, SignatureCheck::Valid, ""},
        {"framework's current version pointed at a re-signed copy",
         then([&](const std::string& dir) {
             w::SignedSlice other = DeveloperId("OTHER12345");
             w::SignedBundleFiles copy = w::SignedBundle(FrameworkSpec(other));
             for (auto& [path, bytes] : copy.files) {
                 // Index 9 is the letter after "Versions/", so Versions/A/Foo becomes
                 // Versions/B/Foo and the copy lands beside the untouched A.
                 if (path.rfind("Versions/A/", 0) == 0) path.replace(9, 1, "B");
             }
             // Dropping the copy's links leaves the framework's own in place, and Current alone is
             // then turned to B. B is soundly signed, but its CDHash is not the one in the outer
             // seal, so the finding is the app's entry for the framework.
             copy.links.clear();
             WriteFiles(dir + fw, copy);
             ::unlink((dir + fw + "/Versions/Current").c_str());
             testing::MakeSymlink("B", dir + fw + "/Versions/Current");
         }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"framework's current version link removed",
         then([&](const std::string& dir) { ::unlink((dir + fw + "/Versions/Current").c_str()); }),
         SignatureCheck::Modified, fwShown + "no current version"},
        {"framework's top link pointed elsewhere", then([&](const std::string& dir) {
             ::unlink((dir + fw + "/Foo").c_str());
             // From the framework's folder this leads to Contents/MacOS/App, which is itself
             // signed. A sound target does not help, since the top link has to lead into the
             // framework's current version.
             testing::MakeSymlink("../../MacOS/App", dir + fw + "/Foo");
         }),
         SignatureCheck::Modified, fwShown + "unsealed contents: Foo"},
        {"file added at the framework's top", then([&](const std::string& dir) {
             testing::WriteFile(dir + fw + "/payload.dylib", "x");
         }),
         SignatureCheck::Modified, fwShown + "unsealed contents: payload.dylib"},
        {"an intact copy laid out as an app beside the patched framework",
         then([&](const std::string& dir) {
             // Contents/ mirrors Versions/A, then the code that loads is changed.
             const std::string a = dir + fw + "/Versions/A/";
             const std::string c = dir + fw + "/Contents/";
             // An app keeps its executable in MacOS/ and its Info.plist directly in Contents/,
             // unlike a framework version, so the copy is rearranged to pass as an app.
             testing::WriteFile(c + "MacOS/Foo", testing::ReadFile(a + "Foo"));
             testing::WriteFile(c + "Info.plist", testing::ReadFile(a + "Resources/Info.plist"));
             testing::WriteFile(c + "Resources/Info.plist",
                                testing::ReadFile(a + "Resources/Info.plist"));
             testing::WriteFile(c + "Resources/f.txt", "foxtrot");
             testing::WriteFile(c + "_CodeSignature/CodeResources",
                                testing::ReadFile(a + "_CodeSignature/CodeResources"));
             // The copy is made first and keeps the signed code, while the version that loads
             // changes by one bit in page 1. A check that took the folder for an app because it
             // has Contents/ would verify the copy and miss this.
             std::string code = testing::ReadFile(a + "Foo");
             code[5000] ^= 1;
             testing::WriteFile(a + "Foo", code);
         }),
         SignatureCheck::Modified, fwShown + "code (arm64, page 1)"},
        {"helper replaced by a link to the framework", then([](const std::string& dir) {
             const std::string helper = dir + "/App.app/Contents/Library/LoginItems/Helper.app";
             // The helper is a folder with files in it, so remove_all is needed to free the name.
             // The link then leads to the intact framework, and it is refused for being a link
             // where signed code belongs.
             std::filesystem::remove_all(helper);
             testing::MakeSymlink("../../Frameworks/Foo.framework", helper);
         }),
         SignatureCheck::Modified, "nested code Contents/Library/LoginItems/Helper.app: a link"},
        {"nested app's own nested app patched, two levels down",
         [](const std::string& dir) {
             const std::string app = dir + "/App.app";
             const std::string outer = app + "/Contents/Library/LoginItems/Outer.app";
             const std::string inner = outer + "/Contents/Library/LoginItems/Inner.app";
             // Built from the inside out, since each level's seal needs the CDHash of the one
             // below. The nested lists are filled by hand because the inner files are already on
             // disk in their final places.
             const std::string innerHash = WriteSigned(inner, HelperSpec(DeveloperId(), "Inner"));
             w::SignedBundleSpec outerSpec = HelperSpec(DeveloperId(), "Outer");
             outerSpec.nested = {{"Library/LoginItems/Inner.app", innerHash}};
             const std::string outerHash = WriteSigned(outer, outerSpec);
             w::SignedBundleSpec appSpec = AppSpec(DeveloperId());
             appSpec.nested = {{"Library/LoginItems/Outer.app", outerHash}};
             WriteSigned(app, appSpec);
             // Done after all three are signed. No executable is touched, so the recorded CDHashes
             // still match, and only a check that goes down both levels finds the change. The
             // expected text has one nested code prefix per level, outermost first.
             testing::WriteFile(inner + "/Contents/Resources/h.txt", "HOTEL");
             return app;
         },
         SignatureCheck::Modified,
         "nested code Contents/Library/LoginItems/Outer.app: nested code "
         "Contents/Library/LoginItems/Inner.app: 1 resource (Contents/Resources/h.txt)"},
    });
}

}  // namespace
}  // namespace pivra
