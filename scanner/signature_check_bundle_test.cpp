// The rules that make `valid` mean untouched, one table each, on bundles signed here: every
// slice signed the same way, the main executable bound to its bundle, nested code checked in
// full, seal rules that cannot blow up, what stands outside a seal, the strict Mach-O and
// CMS rules, and a difference that stays found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bundle_writers/bytes.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/code_resources.h"
#include "scanner/signature_check.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/signed_bundles.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::TempDir;
using namespace testing;  // the signed-bundle helpers

// The dylib entry differs from the other two: it leaves the bundle spec empty and fills the last
// field with a signed slice, while the framework and helper carry a spec and std::nullopt there.
// The framework must stay first, because NestedCodeCheckedInFull replaces nested[0].bundle to
// change its signer.
std::vector<NestedSpec> UsualNested(const w::SignedSlice& exe) {
    w::SignedSlice dylib = exe;
    // The identifier is changed on a copy, so the dylib is signed under its own name while the
    // framework and helper specs still get the caller's slice as it came.
    dylib.identifier = "libbar";
    return {{"Frameworks/Foo.framework", FrameworkSpec(exe), {}, std::nullopt},
            {"Library/LoginItems/Helper.app", HelperSpec(exe), {}, std::nullopt},
            {"Frameworks/libbar.dylib", {}, {}, dylib}};
}

// A universal executable for an app whose Info.plist and seal are those of AppSpec.
std::string UniversalApp(
    const std::string& dir,
    const std::vector<std::tuple<uint32_t, std::optional<w::SignedSlice>>>& slices) {
    // The bundle is first written whole with an ad hoc signer, which produces an Info.plist and a
    // seal. Each signed slice is then made over those same bytes, and the universal file replaces
    // the main executable. One seal can serve both ad hoc and Developer ID slices because its
    // contents do not depend on who signs the main executable: the row with two Developer ID
    // slices expects Valid.
    const std::string app = dir + "/App.app";
    const w::SignedBundleFiles files = w::SignedBundle(AppSpec(AdHoc()));
    WriteFiles(app, files);
    const std::string info = testing::ReadFile(app + "/Contents/Info.plist");
    const std::string seal = testing::ReadFile(app + "/Contents/_CodeSignature/CodeResources");
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> parts;
    for (const auto& [cpu, slice] : slices) {
        // The same subtype goes into the universal header's entry and into the slice itself, so
        // the two agree and the signer rows fail for their signatures, not for a header mismatch.
        const uint32_t subtype = cpu == w::kCpuX86_64 ? 3 : 0;
        // A nullopt slice becomes a plain Mach-O without a signature. It still gets its place in
        // the universal file, so the check has to notice it among signed neighbours.
        if (!slice) {
            parts.emplace_back(cpu, subtype, w::MachO64({cpu, subtype}));
            continue;
        }
        // The table passes the same DeveloperId() or AdHoc() slice for either processor. The copy
        // is given the processor of its entry and the bytes it must bind before it is signed;
        // setting any of these after SignedMachO64 would have no effect on the signature.
        w::SignedSlice s = *slice;
        s.cpuType = cpu;
        s.cpuSubtype = subtype;
        s.infoPlist = info;
        s.codeResources = seal;
        parts.emplace_back(cpu, subtype, w::SignedMachO64(s));
    }
    testing::WriteFile(app + "/Contents/MacOS/App", w::UniversalOf(parts));
    return app;
}

// Signers are compared across slices, so two slices that would each pass alone still give Broken
// when their teams differ. In the rows with differing signers the detail names the x86_64 slice,
// which comes first in the file, even when arm64 is the one replaced: DeveloperId() followed by
// AdHoc() is reported as "x86_64 team TEAM123456".
TEST(SignatureRules, EverySliceSignedTheSameWay) {
    using Slices = std::vector<std::tuple<uint32_t, std::optional<w::SignedSlice>>>;
    // The inner lambda copies the slices because it runs later, inside RunVerdictTable, when the
    // outer lambda's parameter no longer exists. A reference capture would dangle.
    const auto universal = [](Slices slices) {
        return [slices](const std::string& dir) { return UniversalApp(dir, slices); };
    };
    // Each row holds a name, a function that builds the bundle under a given directory and returns
    // its path, the expected verdict and the expected detail.
    RunVerdictTable({
        {"both Developer ID of one team",
         universal({{w::kCpuX86_64, DeveloperId()}, {w::kCpuArm64, DeveloperId()}}),
         SignatureCheck::Valid, ""},
        {"both ad hoc", universal({{w::kCpuX86_64, AdHoc()}, {w::kCpuArm64, AdHoc()}}),
         SignatureCheck::ValidAdhoc, ""},
        {"x86_64 replaced by ad hoc code",
         universal({{w::kCpuX86_64, AdHoc()}, {w::kCpuArm64, DeveloperId()}}),
         SignatureCheck::Broken, "slices signed differently: x86_64 ad hoc"},
        {"arm64 replaced by ad hoc code",
         universal({{w::kCpuX86_64, DeveloperId()}, {w::kCpuArm64, AdHoc()}}),
         SignatureCheck::Broken, "slices signed differently: x86_64 team TEAM123456"},
        {"an unsigned slice added",
         universal({{w::kCpuX86_64, std::nullopt}, {w::kCpuArm64, DeveloperId()}}),
         SignatureCheck::Broken, "slices signed differently: x86_64 not signed"},
        {"two vendors' slices put together",
         universal({{w::kCpuX86_64, DeveloperId("OTHER12345")}, {w::kCpuArm64, DeveloperId()}}),
         SignatureCheck::Broken, "slices signed differently: x86_64 team OTHER12345"},
        {"overlapping slices",
         [](const std::string& dir) {
             const std::string app =
                 UniversalApp(dir, {{w::kCpuX86_64, AdHoc()}, {w::kCpuArm64, AdHoc()}});
             // The patched position is 8 + 20 + 8 = 36: the 8-byte universal header, the first
             // 20-byte entry, then the processor type and subtype of the second entry, which leads
             // to its file offset. These fields are big-endian whatever the slices use. The new
             // offset is 16384 + 4096 = 20480. Only the header changes; the slices' bytes stay
             // where they were.
             std::string exe = testing::ReadFile(app + "/Contents/MacOS/App");
             // The second slice starts inside the first.
             w::SetBig32(exe, 8 + 20 + 8, 16384 + 4096);
             testing::WriteFile(app + "/Contents/MacOS/App", exe);
             return app;
         },
         SignatureCheck::Broken, "slices overlap"},
    });
}

// A valid signature on the main executable is not enough: it must also bind this bundle's seal.
// Info.plist is treated differently. A signature that does not bind it is accepted, but one that
// binds it requires the same bytes to be there.
TEST(SignatureRules, MainExecutableBelongsToTheBundle) {
    RunVerdictTable({
        {"intact",
         [](const std::string& dir) {
             WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), {});
             return dir + "/App.app";
         },
         SignatureCheck::Valid, ""},
        {"an executable that binds no seal, in a sealed bundle",
         [](const std::string& dir) {
             WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), {});
             // This slice is properly signed but is given neither an Info.plist nor a seal to
             // bind. The bundle's own seal is still on disk, so the row shows that a seal file
             // counts for nothing until the executable binds it.
             w::SignedSlice other = DeveloperId("OTHER12345", "org.nodejs.node");
             testing::WriteFile(dir + "/App.app/Contents/MacOS/App", w::SignedMachO64(other));
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "resources not sealed"},
        {"an executable that binds no seal, the seal removed, a resource left",
         [](const std::string& dir) {
             const std::string app = dir + "/App.app";
             // No _CodeSignature folder is written here, so there is no seal to compare a.txt
             // with. The verdict has to come from the executable binding none, and must not read
             // as "no resources to check".
             testing::BundleBuilder(dir, "App.app")
                 .RawInfo(w::PlistBuilder().String("CFBundleExecutable", "App").Xml())
                 .Executable("App", w::SignedMachO64(DeveloperId()))
                 .File("Contents/Resources/a.txt", "alpha")
                 .Build();
             return app;
         },
         SignatureCheck::Modified, "resources not sealed"},
        // Every app has a place for resources: ad hoc or not, no seal bound is a failure.
        {"an ad hoc executable that binds nothing, in a bundle of nothing else",
         [](const std::string& dir) {
             return testing::BundleBuilder(dir, "App.app")
                 .RawInfo(w::PlistBuilder().String("CFBundleExecutable", "App").Xml())
                 .Executable("App", w::SignedMachO64(AdHoc()))
                 .File("Contents/PkgInfo", "APPL????")
                 .Build();
         },
         SignatureCheck::Modified, "resources not sealed"},
        {"a Developer ID executable that binds nothing, alone in its bundle",
         [](const std::string& dir) {
             return testing::BundleBuilder(dir, "App.app")
                 .RawInfo(w::PlistBuilder().String("CFBundleExecutable", "App").Xml())
                 .Executable("App", w::SignedMachO64(DeveloperId()))
                 .Build();
         },
         SignatureCheck::Modified, "resources not sealed"},
        // An Info.plist the signature does not bind is no failure, whoever signed.
        {"Info.plist not bound, Developer ID",
         [](const std::string& dir) {
             w::SignedBundleSpec spec = AppSpec(DeveloperId());
             // Info.plist is still written to the bundle and the seal is still bound; the
             // signature just does not cover the plist. Compare the last rows of this table, where
             // a bound plist is altered or missing and the result is Modified.
             spec.bindInfoPlist = false;
             WriteBundle(dir + "/App.app", spec, {});
             return dir + "/App.app";
         },
         SignatureCheck::Valid, ""},
        {"Info.plist not bound, ad hoc",
         [](const std::string& dir) {
             w::SignedBundleSpec spec = AppSpec(AdHoc());
             spec.bindInfoPlist = false;
             WriteBundle(dir + "/App.app", spec, {});
             return dir + "/App.app";
         },
         SignatureCheck::ValidAdhoc, ""},
        {"CFBundleExecutable pointed at a signed helper",
         [](const std::string& dir) {
             w::SignedBundleSpec spec = AppSpec(DeveloperId());
             // Tool is added to the spec before the bundle is written, so it is part of what was
             // sealed and is not itself an unexpected file. Once Info.plist names it as the main
             // executable, it is judged in that role and fails because it binds no seal.
             spec.resources.emplace_back("MacOS/Tool", w::SignedMachO64(DeveloperId()));
             WriteBundle(dir + "/App.app", spec, {});
             testing::WriteFile(dir + "/App.app/Contents/Info.plist",
                                w::PlistBuilder().String("CFBundleExecutable", "Tool").Xml());
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "resources not sealed"},
        {"CFBundleExecutable pointed at a nested app's executable",
         [](const std::string& dir) {
             w::SignedBundleSpec spec = AppSpec(DeveloperId());
             // Unlike Tool in the row above, the helper's executable was signed as the main
             // executable of its own bundle, so it does bind an Info.plist and a seal. They are
             // the helper's, not this app's, so the failure moves from "resources not sealed" to
             // the first mismatch, Info.plist.
             const w::SignedBundleFiles helper = w::SignedBundle(HelperSpec(DeveloperId()));
             std::string helperExe;
             for (const auto& [path, bytes] : helper.files) {
                 if (path == "Contents/MacOS/Helper") helperExe = bytes;
             }
             spec.resources.emplace_back("MacOS/Helper", helperExe);
             WriteBundle(dir + "/App.app", spec, {});
             testing::WriteFile(dir + "/App.app/Contents/Info.plist",
                                w::PlistBuilder().String("CFBundleExecutable", "Helper").Xml());
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "Info.plist"},
        {"Info.plist not a property list",
         [](const std::string& dir) {
             WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), {});
             // The truncated XML cannot be parsed for CFBundleExecutable, yet the result must be
             // Modified rather than NotChecked: the signed plist was readable, so this is a change
             // to the app and not a failure to read it.
             testing::WriteFile(dir + "/App.app/Contents/Info.plist", "<plist><dict><key>");
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "Info.plist"},
        {"Info.plist missing",
         [](const std::string& dir) {
             // Without the plist nothing in the bundle names the main executable, but the verdict
             // must still report the missing file instead of giving up.
             WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), {});
             ::unlink((dir + "/App.app/Contents/Info.plist").c_str());
             return dir + "/App.app";
         },
         SignatureCheck::Modified, "Info.plist"},
    });
}

// Flips a byte of the code of the file at `path`, past its first page.
void AlterCode(const std::string& path) {
    std::string bytes = testing::ReadFile(path);
    // Offset 4096 + 10 = 4106 falls in page 1 when 4096-byte pages are counted from 0, which is
    // where "page 1" in the expected detail comes from. XOR with 1 changes the byte whatever its
    // value. The file must be longer than 4106 bytes, as the index is not checked.
    bytes[4096 + 10] ^= 1;
    testing::WriteFile(path, bytes);
}

// A problem inside nested code is reported as "nested code", the item's path in the app, then the
// item's own detail. Paths in that last part are relative to the nested item: the framework's
// changed file appears as Versions/A/Resources/f.txt, not under Contents/Frameworks.
TEST(SignatureRules, NestedCodeCheckedInFull) {
    const std::string fw = "/App.app/Contents/Frameworks/Foo.framework";
    const std::string helper = "/App.app/Contents/Library/LoginItems/Helper.app";
    const auto app = [](const std::string& dir) {
        WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), UsualNested(DeveloperId()));
        return dir + "/App.app";
    };
    // Builds the intact bundle first and alters it afterwards, so each change happens after
    // signing and no seal or signature takes it into account. The alteration receives the
    // enclosing directory, which is why fw and helper begin with "/App.app".
    const auto then = [app](std::function<void(const std::string& dir)> alter) {
        return [app, alter](const std::string& dir) {
            const std::string bundle = app(dir);
            alter(dir);
            return bundle;
        };
    };
    // The patched-framework row needs the nested code pages to be read. The outer seal records the
    // hash of the CodeDirectory, and AlterCode leaves that structure alone, so comparing recorded
    // hashes would find no difference.
    RunVerdictTable({
        {"intact framework, helper and dylib", app, SignatureCheck::Valid, ""},
        {"ad hoc app with ad hoc nested code",
         [](const std::string& dir) {
             WriteBundle(dir + "/App.app", AppSpec(AdHoc()), UsualNested(AdHoc()));
             return dir + "/App.app";
         },
         SignatureCheck::ValidAdhoc, ""},
        {"framework code patched, its CodeDirectory kept",
         then([&](const std::string& dir) { AlterCode(dir + fw + "/Versions/A/Foo"); }),
         SignatureCheck::Modified,
         "nested code Contents/Frameworks/Foo.framework: code (arm64, page 1)"},
        {"framework Info.plist changed", then([&](const std::string& dir) {
             testing::WriteFile(dir + fw + "/Versions/A/Resources/Info.plist",
                                w::PlistBuilder().String("CFBundleExecutable", "Foo").Xml());
         }),
         SignatureCheck::Modified, "nested code Contents/Frameworks/Foo.framework: Info.plist"},
        {"framework resource changed", then([&](const std::string& dir) {
             testing::WriteFile(dir + fw + "/Versions/A/Resources/f.txt", "FOXTROT");
         }),
         SignatureCheck::Modified,
         "nested code Contents/Frameworks/Foo.framework: 1 resource "
         "(Versions/A/Resources/f.txt)"},
        {"helper resource added", then([&](const std::string& dir) {
             testing::WriteFile(dir + helper + "/Contents/Resources/payload.js", "evil()");
         }),
         SignatureCheck::Modified,
         "nested code Contents/Library/LoginItems/Helper.app: 1 resource "
         "(Contents/Resources/payload.js)"},
        {"dylib replaced by an unsigned one", then([](const std::string& dir) {
             testing::WriteFile(dir + "/App.app/Contents/Frameworks/libbar.dylib",
                                w::MachO64({w::kCpuArm64, 0}));
         }),
         SignatureCheck::Modified, "nested code Contents/Frameworks/libbar.dylib: not signed"},
        {"framework re-signed by someone else", then([&](const std::string& dir) {
             // The replacement framework is consistent in itself but is not the one the app's seal
             // recorded. The difference therefore belongs to the app and is counted as a changed
             // resource, without the "nested code" prefix used for faults inside an item. The old
             // folder is removed first so that none of its files remain beside the new ones.
             w::SignedBundleSpec other = FrameworkSpec(DeveloperId("OTHER12345"));
             std::filesystem::remove_all(dir + fw);
             WriteFiles(dir + fw, w::SignedBundle(other));
         }),
         SignatureCheck::Modified, "1 resource (Contents/Frameworks/Foo.framework)"},
        {"framework signed on another root",
         [](const std::string& dir) {
             // Only the framework is signed with the altered certificate chain, and this happens
             // before the app is sealed, so every recorded hash matches. The app's own signer is
             // the usual one, which means Untrusted can come only from the nested item and has to
             // become the verdict for the whole app.
             w::SignedSlice untrusted = DeveloperId();
             untrusted.cms->certificates[2].shared = false;
             std::vector<NestedSpec> nested = UsualNested(DeveloperId());
             nested[0].bundle = FrameworkSpec(untrusted);
             WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), nested);
             return dir + "/App.app";
         },
         SignatureCheck::Untrusted, "nested code Contents/Frameworks/Foo.framework: root"},
        {"framework replaced by a link out of the bundle", then([&](const std::string& dir) {
             std::filesystem::remove_all(dir + fw);
             testing::MakeSymlink("/usr/lib", dir + fw);
         }),
         SignatureCheck::Modified, "nested code Contents/Frameworks/Foo.framework: a link"},
        {"dylib replaced by a FIFO", then([](const std::string& dir) {
             ::unlink((dir + "/App.app/Contents/Frameworks/libbar.dylib").c_str());
             // Opening a FIFO for reading can block until something opens it for writing, so the
             // kind of file has to be established before it is opened; otherwise this row would
             // hang instead of failing.
             testing::MakeFifo(dir + "/App.app/Contents/Frameworks/libbar.dylib");
         }),
         SignatureCheck::Modified, "nested code Contents/Frameworks/libbar.dylib: not a file"},
        {"framework's version link pointing out", then([&](const std::string& dir) {
             ::unlink((dir + fw + "/Versions/Current").c_str());
             // The link is resolved from Versions/, so the six steps up pass Foo.framework,
             // Frameworks, Contents, App.app and the test directory, ending in that directory's
             // parent. The target lies outside the bundle whether or not it exists, so it cannot
             // serve as the current version.
             testing::MakeSymlink("../../../../../../etc", dir + fw + "/Versions/Current");
         }),
         SignatureCheck::Modified,
         "nested code Contents/Frameworks/Foo.framework: no current version"},
    });
}

TEST(SignatureRules, NestingIsBounded) {
    TempDir tmp;
    // Helpers inside helpers, ten deep.
    NestedSpec inner{"Library/LoginItems/H.app", HelperSpec(AdHoc()), {}, std::nullopt};
    // Starting from one helper, nine rounds each wrap the current one in another, which makes ten
    // levels. All can share the name H.app because each sits inside its own parent.
    for (int k = 0; k < 9; ++k) {
        NestedSpec outer{"Library/LoginItems/H.app", HelperSpec(AdHoc()), {inner}, std::nullopt};
        inner = outer;
    }
    WriteBundle(tmp / "Deep.app", AppSpec(AdHoc()), {inner});
    const SignatureVerdict v = VerifyBundleSignature(tmp / "Deep.app", TestOptions());
    EXPECT_EQ(v.check, SignatureCheck::NotChecked);
    // The detail is searched rather than compared whole, so the text that leads to the deep item
    // does not have to be spelled out here.
    EXPECT_NE(v.detail.find("nested deeper than 8"), std::string::npos) << v.detail;
    // Eight deep is checked in full.
    WriteBundle(tmp / "Eight.app", AppSpec(AdHoc()), {inner.inner[0].inner[0]});
    // Each .inner[0] takes off one outer level, so 10 - 2 = 8 levels remain. This equals
    // kMaxNestingDepth and must still be checked, which fixes the limit as inclusive.
    EXPECT_EQ(VerifyBundleSignature(tmp / "Eight.app", TestOptions()).check,
              SignatureCheck::ValidAdhoc);
}

// The seal is altered and the executable signed again over the altered bytes. Without the second
// signing the seal's hash would no longer match, and the check would end in Modified before it
// looked at the rule.
TEST(SignatureRules, ASealRuleThatCannotBeTranslatedIsRefused) {
    // A seal holding such a rule is not checked, and says why.
    TempDir tmp;
    w::SignedBundleSpec spec = AppSpec(AdHoc());
    WriteBundle(tmp / "App.app", spec, {});
    const std::string sealPath = tmp / "App.app/Contents/_CodeSignature/CodeResources";
    std::string seal = testing::ReadFile(sealPath);
    const std::string rule = "<key>^Resources/</key>";
    // The C++ literal yields the pattern (a)\1, a group followed by a reference back to it. If the
    // expected rule text were not in the seal, find would return npos and replace would throw, so
    // the test cannot quietly continue with an unchanged seal.
    seal.replace(seal.find(rule), rule.size(), "<key>(a)\\1</key>");
    spec.executable.codeResources = seal;
    w::SignedSlice exe = spec.executable;
    // The copy must bind the Info.plist that is on disk as well as the new seal, so that the
    // refused rule is the sole reason for the verdict.
    exe.infoPlist = testing::ReadFile(tmp / "App.app/Contents/Info.plist");
    testing::WriteFile(sealPath, seal);
    testing::WriteFile(tmp / "App.app/Contents/MacOS/App", w::SignedMachO64(exe));
    const SignatureVerdict v = VerifyBundleSignature(tmp / "App.app", TestOptions());
    EXPECT_EQ(v.check, SignatureCheck::NotChecked);
    EXPECT_EQ(v.detail, "resource seal rule refused: a back-reference");
}

TEST(SignatureRules, WhatStandsOutsideTheSeal) {
    const auto app = [](const std::string& dir) {
        WriteBundle(dir + "/App.app", AppSpec(DeveloperId()), {});
        return dir + "/App.app";
    };
    // Here the alteration receives the path of the bundle itself, unlike the helper of the same
    // name in NestedCodeCheckedInFull, which passes the enclosing directory.
    const auto then = [app](std::function<void(const std::string& bundle)> alter) {
        return [app, alter](const std::string& dir) {
            const std::string bundle = app(dir);
            alter(bundle);
            return bundle;
        };
    };
    RunVerdictTable({
        {"intact", app, SignatureCheck::Valid, ""},
        {"an App Store receipt", then([](const std::string& b) {
             // The receipt is written after signing, so the seal has no entry for it, and the app
             // must still be Valid. It is the exception in this table: the other files added after
             // signing give Modified.
             testing::WriteFile(b + "/Contents/_MASReceipt/receipt", "receipt");
         }),
         SignatureCheck::Valid, ""},
        {"a version-1 seal",
         [](const std::string& dir) {
             const std::string b = dir + "/Old.app";
             // Seal paths are relative to Contents/, so the file sealed as Resources/a.txt is the
             // one the builder writes as Contents/Resources/a.txt. The executable binds both the
             // plist and this seal and the contents match, leaving the seal's version as the
             // reason for Broken.
             const std::vector<std::pair<std::string, std::string>> files = {
                 {"Resources/a.txt", "alpha"}};
             const std::string info = w::PlistBuilder().String("CFBundleExecutable", "Old").Xml();
             const std::string seal = w::CodeResourcesSealV1(files);
             w::SignedSlice exe = AdHoc();
             exe.infoPlist = info;
             exe.codeResources = seal;
             testing::BundleBuilder(dir, "Old.app")
                 .RawInfo(info)
                 .Executable("Old", w::SignedMachO64(exe))
                 .File("Contents/_CodeSignature/CodeResources", seal)
                 .File("Contents/Resources/a.txt", "alpha")
                 .Build();
             return b;
         },
         // It seals nothing outside Resources/: a dylib could be added to MacOS/.
         SignatureCheck::Broken, "resource seal of version 1"},
        {"a file beside Contents/",
         then([](const std::string& b) { testing::WriteFile(b + "/payload.dylib", "x"); }),
         SignatureCheck::Modified, "unsealed contents: payload.dylib"},
        {"an extra file in _CodeSignature/", then([](const std::string& b) {
             testing::WriteFile(b + "/Contents/_CodeSignature/CodeSignature", "x");
         }),
         SignatureCheck::Modified, "unsealed contents: Contents/_CodeSignature/CodeSignature"},
    });
}

TEST(SignatureRules, StrictMachOAndCms) {
    // A slice for App.app as AppSpec writes it, changed by `change`.
    const auto bound = [](std::function<void(w::SignedSlice&)> change) {
        // Signs the main executable again over the plist and seal already in the bundle, with one
        // property altered. The change is applied before SignedMachO64 runs, so the signature is
        // made from the changed slice and the rest of the bundle still matches it.
        return [change](const std::string& dir) {
            const std::string app = dir + "/App.app";
            WriteBundle(app, AppSpec(DeveloperId()), {});
            w::SignedSlice s = DeveloperId();
            s.infoPlist = testing::ReadFile(app + "/Contents/Info.plist");
            s.codeResources = testing::ReadFile(app + "/Contents/_CodeSignature/CodeResources");
            change(s);
            testing::WriteFile(app + "/Contents/MacOS/App", w::SignedMachO64(s));
            return app;
        };
    };
    RunVerdictTable({
        {"intact, two CodeDirectories", bound([](w::SignedSlice& s) {
             s.hashTypes = {1, 2};
         }),
         SignatureCheck::Valid, ""},
        {"bytes after the signature",
         [](const std::string& dir) {
             const std::string app = dir + "/App.app";
             WriteBundle(app, AppSpec(DeveloperId()), {});
             std::string exe = testing::ReadFile(app + "/Contents/MacOS/App");
             // The line is appended after signing and lies beyond the signature, where no page
             // hash reaches. Every hash still matches, so trailing data needs a rule of its own.
             testing::WriteFile(app + "/Contents/MacOS/App", exe + "#!/bin/sh\n");
             return app;
         },
         SignatureCheck::Modified, "data after the signature (arm64)"},
        {"CMS emptied", bound([](w::SignedSlice& s) { s.emptyCms = true; }), SignatureCheck::Broken,
         "no CMS signature"},
        {"CMS blob removed", bound([](w::SignedSlice& s) { s.noCmsBlob = true; }),
         SignatureCheck::Broken, "no CMS signature"},
        {"leaf for servers only",
         bound([](w::SignedSlice& s) { s.cms->certificates[0].extendedKeyUsage = "serverAuth"; }),
         SignatureCheck::Untrusted, "not for code signing"},
        {"leaf for key encipherment only", bound([](w::SignedSlice& s) {
             // The extended usage is cleared so that the plain key usage alone decides. Together
             // with the next row this sets the rule: a leaf that states its usages must allow code
             // signing, while one that states none is accepted.
             s.cms->certificates[0].extendedKeyUsage.clear();
             s.cms->certificates[0].keyUsage = "keyEncipherment";
         }),
         SignatureCheck::Untrusted, "not for code signing"},
        {"leaf stating no usage at all", bound([](w::SignedSlice& s) {
             s.cms->certificates[0].extendedKeyUsage.clear();
             s.cms->certificates[0].keyUsage.clear();
         }),
         SignatureCheck::Valid, ""},
        {"a CodeDirectory removed, still listed", bound([](w::SignedSlice& s) {
             // Two CodeDirectories are asked for and the alternate is then left out, while the
             // signed list of hashes still names it. What remains may be intact, but it no longer
             // agrees with that list, so the signature is Broken.
             s.hashTypes = {2, 1};
             s.dropAlternates = true;
         }),
         SignatureCheck::Broken, "CDHashes"},
    });
}

// Reaching a limit normally leads to NotChecked. Once a difference has been found, Modified must
// stand, whichever part of the bundle could not be examined.
TEST(SignatureRules, AFoundDifferenceIsNeverLost) {
    const auto app = [](const std::string& dir) {
        WriteBundle(dir + "/App.app", AppSpec(AdHoc()), UsualNested(AdHoc()));
        return dir + "/App.app";
    };
    RunVerdictTable({
        {"a changed resource, then a tree over the depth cap",
         [app](const std::string& dir) {
             const std::string b = app(dir);
             testing::WriteFile(b + "/Contents/Resources/a.txt", "ALPHA");
             std::string deep = b + "/Contents/Resources/deep";
             // Seventy levels below Resources/deep exceed kMaxBundleDepth, which is 64. The tree
             // holds directories only, so it adds no unsealed file that could be reported in place
             // of a.txt.
             for (int k = 0; k < 70; ++k) deep += "/d";
             testing::MakeDirs(deep);
             return b;
         },
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"a changed resource beside nested code that cannot be checked",
         [app](const std::string& dir) {
             const std::string b = app(dir);
             testing::WriteFile(b + "/Contents/Resources/b.txt", "BRAVO");
             // A dylib over the size cap: sparse, so it costs no disk.
             const std::string dylib = b + "/Contents/Frameworks/libbar.dylib";
             // 5 << 30 is 5 GiB, above the 4 GiB limits; the cast is needed because the value does
             // not fit a 32-bit int. The result is checked because a failed truncate would leave
             // the dylib intact, and the row would still pass on b.txt alone without testing
             // anything.
             EXPECT_EQ(::truncate(dylib.c_str(), off_t{5} << 30), 0);
             return b;
         },
         SignatureCheck::Modified, "1 resource (Contents/Resources/b.txt)"},
    });
}

}  // namespace
}  // namespace pivra
