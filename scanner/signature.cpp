/*
 * Runs codesign on a bundle and turns its printed report into fields of an AppFacts. Each probe
 * fetches one report and hands the text to a parser that looks at nothing else, so the parsers
 * work on report text from anywhere. The two probes set different fields.
 */
#include "scanner/signature.h"

#include "scanner/text_rules.h"
#include "text/utf16.h"

namespace pivra {

SignatureReport ParseSignatureReport(std::string_view report) {
    SignatureReport result;
    const std::string lower = LowerText(report);
    result.IsCertificateExpired = lower.find("expired") != std::string::npos;
    result.IsNotarized = lower.find("notarization ticket=stapled") != std::string::npos;
    if (report.find("code object is not signed") != std::string_view::npos) {
        result.SignatureInfo = "Not Signed";
        return result;
    }
    std::string authority;
    std::size_t start = 0;
    // The first line that yields a non-blank authority ends the search. Without a final newline
    // the last line still counts: end becomes the report's size and start one more, which stops
    // the loop. An empty report gets one pass and leaves the authority empty.
    while (authority.empty() && start <= report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string_view::npos) end = report.size();
        const std::string_view line = TrimSpaces(report.substr(start, end - start));
        start = end + 1;
        if (line.find("Authority=") == std::string_view::npos) continue;
        std::string value(TextBetweenEquals(line));
        RemoveAll(value, "Application");
        authority = std::string(TrimSpaces(value));
    }
    result.SignatureInfo = authority.empty() ? "Unsigned or Unknown" : authority;
    return result;
}

bool ReportNamesSandbox(std::string_view report) {
    return report.find("com.apple.security.app-sandbox") != std::string_view::npos;
}

void ProbeSandbox(const std::string& bundlePath, AppFacts& facts, ToolRunner& tools) {
    facts.IsSandboxed =
        ReportNamesSandbox(tools.Run("codesign", {"-d", "--entitlements", ":-", bundlePath}));
}

void ProbeSignature(const std::string& bundlePath, AppFacts& facts, ToolRunner& tools) {
    const SignatureReport r = ParseSignatureReport(tools.Run("codesign", {"-dvvv", bundlePath}));
    facts.IsCertificateExpired = r.IsCertificateExpired;
    facts.IsNotarized = r.IsNotarized;
    facts.SignatureInfo = r.SignatureInfo;
}

}  // namespace pivra
