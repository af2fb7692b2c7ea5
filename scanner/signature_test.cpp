/*
 * Checks how codesign report text becomes the signature facts of an app: the signer's display
 * text, an expired flag and a notarized flag. The first test hands report texts straight to
 * ParseSignatureReport and compares the three results. The second goes through ProbeSandbox and
 * ProbeSignature, with a fake runner that holds prepared answers for given argument lists.
 * kDeveloperId serves both tests, so a change to it must suit both.
 */
#include "scanner/signature.h"

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace pivra {
namespace {

// Of the three Authority lines only the first reaches the expected text. The word Application is
// cut from it, which leaves the space in front of the colon: "Developer ID : Some Vendor
// (TEAM123456)". The stapled ticket line is what sets the notarized flag.
const char kDeveloperId[] =
    "Executable=/Applications/Tool.app/Contents/MacOS/Tool\n"
    "Identifier=com.example.tool\n"
    "Format=app bundle with Mach-O universal (x86_64 arm64)\n"
    "CodeDirectory v=20500 size=1234 flags=0x10000(runtime) hashes=27+7 location=embedded\n"
    "Signature size=8979\n"
    "Authority=Developer ID Application: Some Vendor (TEAM123456)\n"
    "Authority=Developer ID Certification Authority\n"
    "Authority=Apple Root CA\n"
    "Timestamp=12 Mar 2024 at 10:11:12\n"
    "Notarization Ticket=stapled\n"
    "Info.plist entries=30\n"
    "TeamIdentifier=TEAM123456\n";

// Cutting "Application" out of the first authority leaves the spaces on both sides of it, so the
// expected text has two spaces in "Apple Mac OS  Signing".
const char kAppleSigned[] =
    "Executable=/System/Applications/Notes.app/Contents/MacOS/Notes\n"
    "Identifier=com.apple.Notes\n"
    "Authority=Apple Mac OS Application Signing\n"
    "Authority=Apple Worldwide Developer Relations Certification Authority\n"
    "Authority=Apple Root CA\n";

// There is a signature here but no Authority line, so the result is "Unsigned or Unknown" and not
// "Not Signed".
const char kAdHoc[] =
    "Executable=/Applications/Local.app/Contents/MacOS/Local\n"
    "Identifier=local\n"
    "CodeDirectory v=20400 size=400 flags=0x20002(adhoc,linker-signed) hashes=9+0\n"
    "Signature=adhoc\n"
    "TeamIdentifier=not set\n";

const char kUnsigned[] = "/Applications/Plain.app: code object is not signed at all\n";

// The expiry shows only in a free-text note, not in a key=value line, and must still set the flag.
const char kExpired[] =
    "Authority=Developer ID Application: Old Vendor (OLD1234567)\n"
    "Authority=Developer ID Certification Authority\n"
    "Note: the signing certificate has expired\n";

TEST(Signature, ReportTable) {
    struct Case {
        const char* name;
        std::string report;
        const char* info;
        uint8_t expired;
        uint8_t notarized;
    };
    // The flags are judged apart from the signer text: an unsigned report followed by "expired"
    // and a lower-case ticket line still gives 1 and 1. An authority that is empty once
    // "Application" is cut gives way to the next one, so " Second " is taken and trimmed.
    const Case cases[] = {
        {"developer id", kDeveloperId, "Developer ID : Some Vendor (TEAM123456)", 0, 1},
        {"apple", kAppleSigned, "Apple Mac OS  Signing", 0, 0},
        {"ad hoc", kAdHoc, "Unsigned or Unknown", 0, 0},
        {"not signed", kUnsigned, "Not Signed", 0, 0},
        {"not signed still flags", std::string(kUnsigned) + "expired\nnotarization ticket=stapled",
         "Not Signed", 1, 1},
        {"expired", kExpired, "Developer ID : Old Vendor (OLD1234567)", 1, 0},
        {"every Application is cut", "Authority=Developer ID Application: Application Tools (T1)\n",
         "Developer ID :  Tools (T1)", 0, 0},
        {"authority with =", "Authority=Issuer CN=Example=Other\n", "Issuer CN", 0, 0},
        {"empty first authority is skipped", "Authority=Application\n  Authority= Second \n",
         "Second", 0, 0},
        {"last line without a line feed", "Authority=Tail", "Tail", 0, 0},
        {"empty", "", "Unsigned or Unknown", 0, 0},
        {"case of not signed matters", "Code Object Is Not Signed", "Unsigned or Unknown", 0, 0},
    };
    for (const auto& c : cases) {
        const SignatureReport r = ParseSignatureReport(c.report);
        EXPECT_EQ(r.SignatureInfo, c.info) << c.name;
        EXPECT_EQ(r.IsCertificateExpired, c.expired) << c.name;
        EXPECT_EQ(r.IsNotarized, c.notarized) << c.name;
    }
}

TEST(Signature, ProbesRunTheTwoReports) {
    testing::FakeToolRunner tools;
    const std::string app = "/Applications/Tool.app";
    tools.Answer("codesign", {"-d", "--entitlements", ":-", app},
                 "<plist><dict><key>com.apple.security.app-sandbox</key><false/></dict></plist>\n");
    tools.Answer("codesign", {"-dvvv", app}, kDeveloperId);
    AppFacts facts;
    ProbeSandbox(app, facts, tools);
    ProbeSignature(app, facts, tools);
    EXPECT_EQ(facts.IsSandboxed, 1);  // presence counts, not the value
    EXPECT_EQ(facts.SignatureInfo, "Developer ID : Some Vendor (TEAM123456)");
    EXPECT_EQ(facts.IsNotarized, 1);

    // No answer is prepared for this path, so the facts must come out as for an empty report: not
    // sandboxed, not expired, and unknown instead of "Not Signed".
    AppFacts none;
    ProbeSandbox("/other", none, tools);
    ProbeSignature("/other", none, tools);
    EXPECT_EQ(none.IsSandboxed, 0);
    EXPECT_EQ(none.SignatureInfo, "Unsigned or Unknown");
    EXPECT_EQ(none.IsCertificateExpired, 0);
}

}  // namespace
}  // namespace pivra
