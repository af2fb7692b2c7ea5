#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanner/app_record.h"
#include "scanner/tool_runner.h"

namespace pivra {

struct SignatureReport {
    std::string SignatureInfo;  // the authority, "Not Signed" or "Unsigned or Unknown"
    uint8_t IsCertificateExpired = 0;
    uint8_t IsNotarized = 0;
};

// Reads a `codesign -dvvv` report.
SignatureReport ParseSignatureReport(std::string_view report);

// True when a `codesign -d --entitlements :-` report names the app-sandbox entitlement.
bool ReportNamesSandbox(std::string_view report);

// Runs the entitlements report and sets IsSandboxed.
void ProbeSandbox(const std::string& bundlePath, AppFacts& facts, ToolRunner& tools);

// Runs the signature report and sets IsCertificateExpired, IsNotarized and SignatureInfo.
void ProbeSignature(const std::string& bundlePath, AppFacts& facts, ToolRunner& tools);

}  // namespace pivra
