// The real inspection tools on an app every Mac has. Their captured output drives the parser
// tests everywhere; this checks that the runner really starts them and reads what they print.
#include <gtest/gtest.h>

#include <string>

#include "scanner/mdls.h"
#include "scanner/signature.h"
#include "scanner/tool_runner.h"

namespace pivra {
namespace {

constexpr const char* kSystemApp = "/System/Applications/Calculator.app";

TEST(MacSystemToolsTest, MdlsAnswersForASystemApp) {
    auto tools = MakeSystemToolRunner();
    const std::string out = tools->Run("mdls", {"-name", "kMDItemUseCount", kSystemApp});
    // With Spotlight off (as on some build machines) the value is "(null)", still after "=".
    EXPECT_EQ(out.rfind("kMDItemUseCount", 0), 0u) << out;
    EXPECT_NE(out.find('='), std::string::npos) << out;
    EXPECT_GE(ParseMdlsCount(out), 0);
}

TEST(MacSystemToolsTest, CodesignReportsApplesSignature) {
    auto tools = MakeSystemToolRunner();
    const std::string report = tools->Run("codesign", {"-dvvv", kSystemApp});
    EXPECT_NE(report.find("Authority=Software Signing"), std::string::npos) << report;
    const SignatureReport parsed = ParseSignatureReport(report);
    EXPECT_NE(parsed.SignatureInfo, "Not Signed");
    EXPECT_NE(parsed.SignatureInfo, "Unsigned or Unknown");
    EXPECT_EQ(parsed.IsCertificateExpired, 0);
}

TEST(MacSystemToolsTest, PlutilConvertsASystemInfoPlist) {
    auto tools = MakeSystemToolRunner();
    const std::string xml = tools->Run(
        "plutil",
        {"-convert", "xml1", "-o", "-", std::string(kSystemApp) + "/Contents/Info.plist"});
    EXPECT_NE(xml.find("<key>CFBundleIdentifier</key>"), std::string::npos) << xml.substr(0, 400);
}

}  // namespace
}  // namespace pivra
