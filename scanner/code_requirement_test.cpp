/*
 * Exercises the requirement language end to end, on signatures that the writers build in memory.
 * Facts come either from GatherCodeFacts over a signed slice or from fields filled in by hand, and
 * requirement text is evaluated against both. Compiled requirements are assembled operation by
 * operation, parsed, printed and read back as text. The last two tests start further out, from the
 * bytes of an executable and from an app bundle on disk, and compare the designated requirement
 * that comes back.
 */
#include "scanner/code_requirement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

namespace w = writers;

using R = RequirementResult;

// The facts of one slice signed by a Developer ID chain, read back from the signed file.
CodeFacts DeveloperIdFacts() {
    w::SignedSlice slice;
    slice.identifier = "com.example.app";
    slice.teamId = "TEAM123456";
    // The team is written into the certificates as well as into the slice; the `subject.OU` rows
    // further down read it from the leaf certificate, not from `teamId`.
    slice.cms = w::DeveloperIdChain("Vendor", "TEAM123456");
    const std::string file = w::SignedMachO64(slice);
    MemorySource source(file);
    const std::string info = w::PlistBuilder()
                                 .String("CFBundleIdentifier", "com.example.app")
                                 .String("CFBundleShortVersionString", "2.5.1")
                                 .Bool("LSUIElement", true)
                                 .Xml();
    // `true` is the caller's word that the chain was verified: nothing here verifies it, and it is
    // what `appleRoot` reports.
    std::vector<CodeFacts> facts = GatherCodeFacts(source, info, true);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns CodeFacts. The test therefore runs on after a failure, and the next line must
    // not call front() on an empty vector.
    EXPECT_EQ(facts.size(), 1u);
    return facts.empty() ? CodeFacts{} : facts.front();
}

TEST(CodeRequirement, TheFactsOfASignedSlice) {
    const CodeFacts f = DeveloperIdFacts();
    EXPECT_EQ(f.identifier, "com.example.app");
    EXPECT_EQ(f.chain.size(), 3u);  // leaf, intermediate, root: leaf first
    EXPECT_TRUE(f.appleRoot);
    // Stops the test here if the count is wrong, since the next line indexes the first hash.
    ASSERT_EQ(f.cdHashes.size(), 1u);
    EXPECT_EQ(f.cdHashes[0].size(), 32u);
}

// Each kind of term, satisfied and not, and what is not understood: never satisfied.
TEST(CodeRequirement, EvaluatesEveryTermItKnows) {
    const CodeFacts devId = DeveloperIdFacts();
    // Only these two fields are set, so the chain is empty and `appleRoot` is false. `infoKnown`
    // keeps its default of true, which makes the empty Info.plist a known absence:
    // `info[NSNothing] absent` is satisfied rather than Unknown.
    CodeFacts adhoc;
    adhoc.identifier = "com.example.app";
    // A full 32-byte hash, while the cdhash row below spells 40 hex digits, which is 20 bytes.
    // That row is satisfied only because the shorter value is matched against the start of the
    // full hash.
    adhoc.cdHashes = {std::string(32, '\x11')};
    struct Case {
        const char* text;
        R devId;
        R adhoc;
        const char* why;  // Unknown: the reason, for both
    };
    // With no chain, the ad hoc facts fail every well-formed certificate match, even `absent`:
    // there is no certificate that could lack the field. A missing Info.plist key behaves the
    // other way and does satisfy `absent`.
    const Case cases[] = {
        {"identifier \"com.example.app\"", R::Satisfied, R::Satisfied, ""},
        {"identifier com.example.other", R::NotSatisfied, R::NotSatisfied, ""},
        {"anchor apple generic", R::Satisfied, R::NotSatisfied, ""},
        // Apple's own code only: a Developer ID is not Apple.
        {"anchor apple", R::NotSatisfied, R::NotSatisfied, ""},
        {"certificate leaf[subject.OU] = \"TEAM123456\"", R::Satisfied, R::NotSatisfied, ""},
        {"certificate leaf[subject.OU] = TEAM999999", R::NotSatisfied, R::NotSatisfied, ""},
        {"certificate leaf[subject.CN] = \"Developer ID Application:*\"", R::Satisfied,
         R::NotSatisfied, ""},
        {"certificate 1[subject.CN] = \"*Certification*\"", R::Satisfied, R::NotSatisfied, ""},
        {"certificate root[subject.O] = \"Apple Inc.\"", R::Satisfied, R::NotSatisfied, ""},
        {"certificate leaf[field.2.5.29.37] exists", R::Satisfied, R::NotSatisfied, ""},
        {"certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */", R::NotSatisfied,
         R::NotSatisfied, ""},
        {"certificate leaf[field.1.2.840.113635.100.6.1.13] absent", R::Satisfied,
         R::NotSatisfied, ""},
        {"info[CFBundleShortVersionString] = \"2.5.1\"", R::Satisfied, R::NotSatisfied, ""},
        {"info[CFBundleShortVersionString] = \"2.*\"", R::Satisfied, R::NotSatisfied, ""},
        {"info[NSNothing] absent", R::Satisfied, R::Satisfied, ""},
        {"cdhash H\"1111111111111111111111111111111111111111\"", R::NotSatisfied, R::Satisfied,
         ""},
        {"!identifier \"com.example.app\"", R::NotSatisfied, R::NotSatisfied, ""},
        {"identifier \"x\" or (anchor apple generic and identifier \"com.example.app\")",
         R::Satisfied, R::NotSatisfied, ""},
        {"designated => identifier \"com.example.app\" and always", R::Satisfied, R::Satisfied,
         ""},
        // Three values: what is not understood decides nothing on its own, but a false side
        // of an "and" (or a true side of an "or") still decides.
        {"identifier \"x\" and notarized", R::NotSatisfied, R::NotSatisfied, ""},
        {"identifier \"com.example.app\" or notarized", R::Satisfied, R::Satisfied, ""},
        {"identifier \"com.example.app\" and notarized", R::Unknown, R::Unknown,
         "not understood: notarized"},
        {"!notarized", R::Unknown, R::Unknown, "not understood: notarized"},
        {"certificate leaf trusted", R::Unknown, R::Unknown, "not understood: trusted"},
        {"info[LSUIElement] = \"1\"", R::Unknown, R::NotSatisfied,
         "not understood: a value that is not a string"},
        {"info[CFBundleShortVersionString] >= \"2\"", R::Unknown, R::NotSatisfied,
         "not understood: an ordering match"},
        {"certificate leaf[subject.XYZ] = \"a\"", R::Unknown, R::NotSatisfied,
         "not understood: certificate field subject.XYZ"},
        {"frobnicate", R::Unknown, R::Unknown, "not understood: frobnicate"},
        {"identifier \"com.example.app\" and", R::Unknown, R::Unknown, "malformed"},
        {"(identifier \"a\"", R::Unknown, R::Unknown, "malformed"},
        {"identifier \"a", R::Unknown, R::Unknown, "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RequirementOutcome d = EvaluateRequirementText(c.text, devId);
        const RequirementOutcome a = EvaluateRequirementText(c.text, adhoc);
        EXPECT_EQ(d.result, c.devId) << d.why;
        EXPECT_EQ(a.result, c.adhoc) << a.why;
        // Only the Developer ID side's reason is compared. In rows such as `info[LSUIElement] =
        // "1"` the ad hoc facts have no such key, so they settle on NotSatisfied and the type of
        // the value never matters.
        if (c.devId == R::Unknown) EXPECT_EQ(d.why, c.why);
    }
}

TEST(CodeRequirement, BoundedInSizeAndDepth) {
    std::string deep;
    for (int k = 0; k < 100; ++k) deep += "(";
    deep += "always";
    for (int k = 0; k < 100; ++k) deep += ")";
    // 2001 terms joined side by side. The expected reason is the count of terms and not the depth,
    // so a long run of `and` must not use up levels the way brackets do.
    std::string wide = "always";
    for (int k = 0; k < 2000; ++k) wide += " and always";
    struct Case {
        std::string text;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{{deep, "over 64 levels deep"},
                                          {wide, "over 1024 terms"},
                                          {std::string(70 * 1024, ' '), "over 64 KiB"}}) {
        const RequirementOutcome o = EvaluateRequirementText(c.text, CodeFacts{});
        EXPECT_EQ(o.result, R::Unknown);
        EXPECT_EQ(o.why, c.why);
    }
}

// The compiled form reads into the same terms, and prints as codesign prints it.
TEST(CodeRequirement, CompiledFormReadAndPrinted) {
    // Gives the printed requirement or the reason for refusal as one string, so a single
    // comparison covers both outcomes.
    const auto text = [](const std::string& blob) {
        std::string why;
        const auto r = ParseRequirementBlob(blob, why);
        return r ? RequirementText(*r) : "refused: " + why;
    };
    // identifier "com.example.app" and anchor apple generic and
    // certificate leaf[subject.OU] = "TEAM123456" and certificate 1[field.1.2.840.113635.100.6.2.6]
    const std::string oid("\x2a\x86\x48\x86\xf7\x63\x64\x06\x02\x06", 10);
    w::RequirementOps developerId;
    // Operators come before their operands: the three leading 6s open nested `and`s, giving
    // ((identifier and anchor) and leaf) and certificate 1. Not every Op is an opcode: after 11
    // and 14 the next number is the certificate's position, and the one after the field is the
    // kind of match, 1 for `=` and 0 for `exists`.
    developerId.Op(6).Op(6).Op(6).Op(2).Data("com.example.app").Op(15);
    developerId.Op(11).Op(0).Data("subject.OU").Op(1).Data("TEAM123456");
    developerId.Op(14).Op(1).Data(oid).Op(0);
    EXPECT_EQ(text(w::RequirementBlob(developerId)),
              "identifier \"com.example.app\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"TEAM123456\" and certificate 1[field.1.2.840.113635.100.6.2.6] "
              "/* exists */");
    w::RequirementOps either;  // (a or b) and !c: brackets where the order needs them
    // The 6 takes the whole `or` opened by 7 as its left side and the negation opened by 9 as its
    // right. The 20 bytes of the hash print as 40 hex digits.
    either.Op(6).Op(7).Op(2).Data("a").Op(2).Data("b").Op(9).Op(8).Data(std::string(20, '\xab'));
    EXPECT_EQ(text(w::RequirementBlob(either)),
              "(identifier \"a\" or identifier \"b\") and !cdhash "
              "H\"abababababababababababababababababababab\"");
    w::RequirementOps unknown;
    unknown.Op(6).Op(2).Data("a").Op(99);
    EXPECT_EQ(text(w::RequirementBlob(unknown)), "refused: not understood: opcode 0x63");
    w::RequirementOps truncated;
    // The blob ends where the identifier's data should begin, and the second side of the `and` is
    // absent too.
    truncated.Op(6).Op(2);
    EXPECT_EQ(text(w::RequirementBlob(truncated)), "refused: truncated");
    std::string deep;
    w::RequirementOps nots;
    // Each negation is one level, so 200 of them pass the limit of 64 without any brackets; the
    // compiled form is held to the same depth as the text.
    for (int k = 0; k < 200; ++k) nots.Op(9);
    nots.Op(1);
    EXPECT_EQ(text(w::RequirementBlob(nots)), "refused: over 64 levels deep");

    // Printed text reads back to the same requirement.
    std::string why;
    const auto back = ParseRequirementText(text(w::RequirementBlob(developerId)), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(RequirementText(*back), text(w::RequirementBlob(developerId)));
}

// The designated requirement a signature states, or the CDHash of ad hoc code without one.
TEST(CodeRequirement, DesignatedRequirementOfAnExecutable) {
    w::RequirementOps ops;
    ops.Op(6).Op(2).Data("com.example.app").Op(15);
    w::SignedSlice stated;
    stated.cms = w::DeveloperIdChain("Vendor", "TEAM123456");
    stated.designatedRequirement = w::RequirementBlob(ops);
    w::SignedSlice adhoc;
    // Leaves the signature without stated requirements, so the text has to be derived from the
    // CDHash that the writer hands back below.
    adhoc.requirements = false;
    std::string cdhash;
    const std::string adhocFile = w::SignedMachO64(adhoc, &cdhash);
    std::string hex;
    for (const char c : cdhash) {
        char h[3];
        // Without the cast, a byte such as 0xab could be sign-extended where char is signed, print
        // as ffffffab and be cut to "ff" by the three-byte buffer, which holds two digits and the
        // terminator.
        std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(c));
        hex += h;
    }
    struct Case {
        const char* name;
        std::string file;
        std::string text;
    };
    // In the universal file the ad hoc slice comes first, yet the second slice's requirement is
    // expected: taking the first slice would give the cdhash text instead.
    const std::vector<Case> cases = {
        {"stated", w::SignedMachO64(stated), "identifier \"com.example.app\" and anchor apple generic"},
        {"ad hoc without one", adhocFile, "cdhash H\"" + hex + "\""},
        {"universal: the slice a Mac runs",
         w::UniversalOf({{0x01000007, 3, adhocFile}, {0x0100000C, 0, w::SignedMachO64(stated)}}),
         "identifier \"com.example.app\" and anchor apple generic"},
        {"not code", "#!/bin/sh\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.file);
        std::string why;
        EXPECT_EQ(DesignatedRequirementText(source, why), c.text);
        // Empty for the shell script as well: having no requirement to report is not a failure to
        // read one.
        EXPECT_EQ(why, "");
    }
}

// The app's own: its main executable, found through Info.plist, never through a link.
TEST(CodeRequirement, DesignatedRequirementOfABundle) {
    testing::TempDir tmp;
    w::RequirementOps ops;
    ops.Op(2).Data("com.example.app");
    w::SignedSlice exe;
    exe.designatedRequirement = w::RequirementBlob(ops);
    const std::string info = w::PlistBuilder().String("CFBundleExecutable", "App").Xml();
    const std::string app =
        testing::BundleBuilder(tmp.path(), "App.app").RawInfo(info).Executable("App", w::SignedMachO64(exe)).Build();
    EXPECT_EQ(BundleDesignatedRequirement(app), "identifier \"com.example.app\"");
    // Built from the same Info.plist but without an executable, so that a link can take its place.
    // The link points at the valid signed executable of the first app; following it would return
    // that app's identifier instead of the empty text expected.
    const std::string linked = testing::BundleBuilder(tmp.path(), "Linked.app").RawInfo(info).Build();
    testing::MakeDirs(linked + "/Contents/MacOS");
    testing::MakeSymlink(app + "/Contents/MacOS/App", linked + "/Contents/MacOS/App");
    EXPECT_EQ(BundleDesignatedRequirement(linked), "");
    // A bundle that does not exist gives the same empty text as one whose executable is refused.
    EXPECT_EQ(BundleDesignatedRequirement(tmp / "Missing.app"), "");
}

}  // namespace
}  // namespace pivra
