/*
 * Checks how resource seals are judged, from well-formed ones to seals with weak rules, broken XML
 * or nested code known by its requirement. Two tests build signed app bundles on disk and compare
 * verdict and message through RunVerdictTable; the malformed seals go straight to ReadResourceSeal
 * as strings, with no bundle. Listed and SealOf write the seal, and AppWithSeal binds it into the
 * executable's signature and stores the same bytes in the bundle. A case therefore differs from an
 * intact app in the one thing it names.
 */
#include "scanner/code_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "tests/support/signed_bundles.h"

namespace pivra::testing {
namespace {

namespace w = writers;

// Shared by AppWithSeal, which writes these files to disk, and Listed, which hashes them into the
// seal. Paths are relative to Contents/, as the seal spells them. The malformed cases search for
// this path by its text, so a change here must be made there too.
const std::vector<std::pair<std::string, std::string>> kFiles = {{"Resources/a.txt", "alpha"}};

// An app whose executable binds `seal`, holding `files` (below Contents/).
std::string AppWithSeal(const std::string& dir, const std::string& seal,
                        const std::vector<std::pair<std::string, std::string>>& files = kFiles,
                        w::SignedSlice exe = AdHoc()) {
    const std::string info = w::PlistBuilder().String("CFBundleExecutable", "App").Xml();
    // Both fields must be set before SignedMachO64 builds the executable, and the same strings go
    // to disk below. If they differed, the bundle would fail on its Info.plist or seal before the
    // rules under test mattered.
    exe.infoPlist = info;
    exe.codeResources = seal;
    BundleBuilder b(dir, "App.app");
    b.RawInfo(info)
        .Executable("App", w::SignedMachO64(exe))
        .File("Contents/_CodeSignature/CodeResources", seal);
    for (const auto& [path, bytes] : files) b.File("Contents/" + path, bytes);
    return b.Build();
}

// Hashes the very bytes AppWithSeal writes by default, so the listed files are intact and a
// refusal has to come from another part of the seal.
w::PlistBuilder Listed() {
    w::PlistBuilder listed;
    for (const auto& [path, bytes] : kFiles) {
        listed.Dict(path, w::PlistBuilder().Data("hash2", w::DigestOf("SHA256", bytes)));
    }
    return listed;
}

// Keeps files2 correct and varies rules2 alone; cases that need one of the two missing build their
// seal by hand.
std::string SealOf(w::PlistBuilder rules) {
    return w::PlistBuilder().Dict("files2", Listed()).Dict("rules2", std::move(rules)).Xml();
}

// A seal is only as good as its rules: one that leaves code out of the seal is refused
// even when every file it lists is intact.
TEST(SealVersionsAndRules, WeakSealsAreRefused) {
    // The rules are captured by value because the returned function runs later, from the table,
    // when the parameter is gone.
    const auto withRules = [](w::PlistBuilder rules) {
        return [rules](const std::string& dir) { return AppWithSeal(dir, SealOf(rules)); };
    };
    // Works on its own copy of the rules, so `standard` stays unchanged for the cases after it.
    const auto plus = [](w::PlistBuilder rules, const std::string& key, w::PlistBuilder rule) {
        rules.Dict(key, std::move(rule));
        return rules;
    };
    w::PlistBuilder standard;
    standard.Bool("^.*", true)
        .Dict("^Info\\.plist$", w::PlistBuilder().Bool("omit", true).Real("weight", 20))
        .Dict("^PkgInfo$", w::PlistBuilder().Bool("omit", true).Real("weight", 20))
        .Dict("^(.*/)?\\.DS_Store$", w::PlistBuilder().Bool("omit", true).Real("weight", 2000))
        .Dict("^Resources/.*\\.lproj/locversion.plist$",
              w::PlistBuilder().Bool("omit", true).Real("weight", 1100));
    RunVerdictTable({
        {"the rules codesign writes", withRules(standard), SignatureCheck::ValidAdhoc, ""},
        {"an omitted file added where the rules allow it",
         [&](const std::string& dir) {
             // Both files are written after signing and are absent from files2. The
             // locversion.plist rule matches en.lproj/locversion.plist and the .DS_Store rule
             // matches at any depth, so neither counts as an added file.
             const std::string b = AppWithSeal(dir, SealOf(standard));
             WriteFile(b + "/Contents/Resources/en.lproj/locversion.plist", "x");
             WriteFile(b + "/Contents/Resources/.DS_Store", "x");
             return b;
         },
         SignatureCheck::ValidAdhoc, ""},
        {"no rules2",
         [](const std::string& dir) {
             return AppWithSeal(dir, w::PlistBuilder().Dict("files2", Listed()).Xml());
         },
         SignatureCheck::Broken, "resource seal without rules"},
        {"an empty rules2", withRules(w::PlistBuilder()), SignatureCheck::Broken,
         "resource seal without rules"},
        {"no catch-all",
         withRules(w::PlistBuilder().Dict("^Resources/", w::PlistBuilder().Real("weight", 20))),
         SignatureCheck::Broken, "resource seal rules without a catch-all"},
        {"the catch-all as a dictionary",
         withRules(w::PlistBuilder().Dict("^.*", w::PlistBuilder().Real("weight", 1))),
         SignatureCheck::Broken, "resource seal rules without a catch-all"},
        {"code omitted by a rule set to false",
         withRules(w::PlistBuilder().Bool("^.*", true).Bool("^MacOS/", false)),
         SignatureCheck::Broken, "resource seal rules omit more than a bundle may"},
        {"code omitted by a rule that says omit",
         withRules(plus(standard, "^Frameworks/",
                        w::PlistBuilder().Bool("omit", true).Real("weight", 100))),
         SignatureCheck::Broken, "resource seal rules omit more than a bundle may"},
        {"neither files2 nor files",
         [standard](const std::string& dir) {
             // The rules are the full standard set, so the missing file list is the one thing left
             // to refuse.
             return AppWithSeal(dir, w::PlistBuilder().Dict("rules2", standard).Xml());
         },
         SignatureCheck::Broken, "resource seal without files"},
    });
}

// The seal as a stream of XML: what is not a property list of the expected shape is
// refused with the reason, and never half read as valid.
TEST(SealVersionsAndRules, MalformedSealsAreNotChecked) {
    const std::string good = SealOf(w::PlistBuilder().Bool("^.*", true));
    const std::string kDoctype =
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    // Changes the first occurrence in the good seal. If PlistBuilder ever wrote the text
    // differently, find would return npos and replace would throw, so a case cannot pass by
    // testing an unchanged seal.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string seal;
        std::string problem;  // empty: read
    };
    const std::vector<Case> cases = {
        {"as written", good, ""},
        {"binary", w::PlistBuilder()
                       .Dict("files2", Listed())
                       .Dict("rules2", w::PlistBuilder().Bool("^.*", true))
                       .Binary(),
         ""},
        {"cut short", good.substr(0, good.size() / 2), "resource seal unreadable"},
        {"a document type of its own",
         replaced(kDoctype, "<!DOCTYPE plist [<!ENTITY e \"Resources/a.txt\">]>"), ""},
        {"an entity of its own",
         [&] {
             // The case before declares an entity without using it and is read; this one uses it
             // as a key and is refused. The 26 is the length of the replaced text: 5 for <key>, 15
             // for the path and 6 for </key>.
             std::string s = replaced(kDoctype, "<!DOCTYPE plist [<!ENTITY e \"x\">]>");
             return s.replace(s.find("<key>Resources/a.txt</key>"), 26, "<key>&e;</key>");
         }(),
         "resource seal unreadable"},
        {"files2 twice", replaced("<key>rules2</key>", "<key>files2</key><dict/><key>rules2</key>"),
         "resource seal unreadable"},
        {"a hash that is not base64", replaced("<data>", "<data>*"), "resource seal unreadable"},
        {"an entry that is a string",
         replaced("<key>Resources/a.txt</key>",
                  "<key>b</key><string>x</string><key>Resources/a.txt</key>"),
         "resource seal entry without a hash"},
        {"a weight that is not a number",
         replaced("<key>^.*</key>",
                  "<key>^x</key><dict><key>weight</key><string>1</string></dict><key>^.*</key>"),
         "resource seal unreadable"},
        {"a path with ..", replaced("Resources/a.txt", "Resources/../../a.txt"),
         "resource seal lists a path outside the bundle"},
        {"not a plist", "<html/>", "resource seal unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SealSummary summary;
        std::string problem;
        std::vector<std::string> paths;
        const bool read = ReadResourceSeal(
            c.seal,
            [&](const SealEntry& e) {
                paths.push_back(e.path);
                return true;
            },
            summary, problem);
        EXPECT_EQ(read, c.problem.empty());
        EXPECT_EQ(problem, c.problem);
        // Entries and summary are compared after a successful read alone, so nothing is demanded
        // of what the callback saw before a failure.
        if (read) {
            EXPECT_EQ(paths, std::vector<std::string>{"Resources/a.txt"});
            EXPECT_EQ(summary.version, 2);
            // Reading a seal and judging its rules are separate steps; the single catch-all rule
            // here has to pass the second one as well.
            EXPECT_EQ(WeakSealProblem(summary), "");
        }
    }
}

// Nested code that older signers recorded by its requirement alone: every slice must
// satisfy it; what it asks that the check does not understand leaves it not checked.
TEST(SealVersionsAndRules, NestedCodeRecordedByRequirement) {
    const std::string helperPath = "Library/LoginItems/Helper.app";
    const auto app = [&](const std::string& requirement, w::SignedSlice helperExe) {
        // Copies the path, requirement and helper slice, since the table calls this after app()
        // has returned.
        return [=](const std::string& dir) {
            // The seal stores the requirement text for the helper and no hash of it. Swapping the
            // helper thus leaves the seal itself intact, and the verdict rests on whether the
            // helper's signature meets the requirement.
            const std::string seal = w::CodeResourcesSealByRequirement(
                {{"Resources/a.txt", "alpha"}}, {{helperPath, requirement}});
            const std::string b =
                AppWithSeal(dir, seal, {{"Resources/a.txt", "alpha"}}, DeveloperId());
            WriteFiles(b + "/Contents/" + helperPath,
                       w::SignedBundle(HelperSpec(std::move(helperExe))));
            return b;
        };
    };
    // All three clauses must hold. The helper signed for OTHER99999 fails the last one, and the ad
    // hoc helper has no certificate to meet the anchor and leaf clauses.
    const std::string team =
        "identifier \"com.example.Helper\" and anchor apple generic and "
        "certificate leaf[subject.OU] = \"TEAM123456\"";
    const std::string shown = "nested code Contents/" + helperPath + ": ";
    RunVerdictTable({
        {"intact", app(team, DeveloperId()), SignatureCheck::Valid, ""},
        {"swapped for another team's", app(team, DeveloperId("OTHER99999")),
         SignatureCheck::Modified, "1 resource (Contents/" + helperPath + ")"},
        {"swapped for code signed ad hoc", app(team, AdHoc()), SignatureCheck::Modified,
         "1 resource (Contents/" + helperPath + ")"},
        {"a requirement the check does not understand",
         app(team + " and notarized", DeveloperId()), SignatureCheck::NotChecked,
         shown + "arm64 not recorded by the seal, its requirement not evaluated"},
        {"a requirement that is no requirement", app("anchor", DeveloperId()),
         SignatureCheck::NotChecked,
         shown + "arm64 not recorded by the seal, its requirement not evaluated"},
    });
}

}  // namespace
}  // namespace pivra::testing
