// Writes an HTML report of made-up records for the browser test: a signature check stopped part
// way, an update check run on some apps, the components probe, sixteen columns, and names that
// try the page's layout (right-to-left override, Arabic, Hebrew, long names and publishers).
//     html-report-sample OUT.html [de]
#include <fstream>
#include <iostream>
#include <string>

#include "reports/html_report.h"
#include "tests/support/record_factory.h"

namespace {

using pivra::AppFacts;
using pivra::testing::RecordOf;

// Builds one record per name, twenty in all, and derives the other fields from the index i with
// remainders of several lengths, so neighbouring rows combine the facts differently. The limits 12
// and 15 below must stay under the number of names, or the report would have no rows left without
// a verdict or an update status.
pivra::RecordList SampleRecords() {
    // Position matters: inserting or moving a name shifts the indexes after it and so changes
    // which app gets which facts. The override at the start of the first name makes "gnp.exe"
    // display as "exe.png" wherever it is not neutralised.
    static const char* const kNames[] = {
        "\u202Egnp.exe",
        "\u062A\u0637\u0628\u064A\u0642 \u0639\u0631\u0628\u064A",  // Arabic: "Arabic app"
        "\u05D9\u05D9\u05E9\u05D5\u05DD \u05E2\u05D1\u05E8\u05D9",  // Hebrew: "Hebrew app"
        "Affinity Designer",
        "Blue Budget",
        "Caf\u00E9 Planner",
        "Extraordinarily Long Application Name For Testing How Names Wrap",
        "Figma",
        "GarageBand",
        "Keynote",
        "Microsoft Excel",
        "Notes",
        "Obsidian",
        "Photo Mechanic",
        "Slack",
        "Sublime Text",
        "Tabby",
        "Unsigned Helper",
        "Visual Studio Code",
        "Zoom",
    };
    // Eight entries, with "valid" in two places. Rows 0 to 7 go through the table once and rows 8
    // to 11 repeat its first four.
    static const char* const kVerdicts[] = {"modified",   "valid-adhoc", "valid",       "broken",
                                            "not-signed", "untrusted",   "not-checked", "valid"};
    static const char* const kVendors[] = {
        "Apple Inc.", "Microsoft Corporation",
        "Bundesdruckerei Informationstechnik und Sicherheitsl\u00F6sungen GmbH & Co. KG", "Example",
        "Unknown Developer"};
    static const char* const kVersions[] = {"1.2.3", "2024.10.1", "10.0b3", "116.0.5845.187",
                                            "7.0"};
    pivra::RecordList rows;
    int i = 0;
    for (const char* name : kNames) {
        // True for rows 3, 8, 13 and 18, whose vendor is also "Example" since both use i % 5. It
        // decides the signature text alone; the verdict follows a cycle of eight, so row 8 is
        // unsigned and still gets "modified".
        const bool unsignedApp = i % 5 == 3;
        // The date's parts keep their width because a fixed digit stands before each single digit:
        // row 10 gives "2020-02-10 00:15:42". The sizes grow with i, from 2,991,000 to
        // 438,680,000.
        auto record =
            RecordOf(name)
                .Version(kVersions[i % 5])
                .Id("org.example.sample" + std::to_string(i))
                .Path("/Applications/Sample " + std::to_string(i) + ".app")
                .Vendor(kVendors[i % 5])
                .Signature(unsignedApp ? "Unsigned or Unknown"
                                       : "Developer ID Application: " +
                                             std::string(kVendors[i % 5]) + " (AB12CD34EF)")
                .Arch(i % 3 == 0   ? "Apple Silicon"
                      : i % 3 == 1 ? "Universal"
                                   : "Intel")
                .Created("20" + std::to_string(18 + i % 8) + "-0" + std::to_string(1 + i % 9) +
                         "-1" + std::to_string(i % 10) + " 0" + std::to_string(i % 10) + ":15:42")
                .Size(int64_t{1000} * (i + 1) * (i + 3) * 997)
                .With([&](AppFacts& f) {
                    f.IsNotarized = i % 2;
                    f.IsSandboxed = i % 3 == 0;
                    f.IsFromMacAppStore = i % 7 == 0;
                    f.ComponentsScanned = true;
                    // The check was stopped after the first twelve apps.
                    if (i < 12) f.SignatureCheck = kVerdicts[i % 8];
                    // Rows 1, 7, 13 and 19: the first and third get 22.3.27, the other two 30.0.1.
                    if (i % 6 == 1) {
                        f.ElectronVersion = i % 12 == 1 ? "22.3.27" : "30.0.1";
                        // One app's stored flag disagrees with the probe.
                        f.IsElectronApp = i == 7 ? 0 : 1;
                    }
                    // Rows 1, 4, 7 and on to 19. The plain http address and the insecure flag both
                    // test for row 4 and must keep naming the same row.
                    if (i % 3 == 1) {
                        f.UpdateFeedURL = i == 4 ? "http://updates.example.org/appcast.xml"
                                                 : "https://updates.example.com/sample" +
                                                       std::to_string(i) + "/appcast.xml";
                        f.UpdateFeedInsecure = i == 4;
                    }
                    // The update check reached the first fifteen.
                    if (i < 15) {
                        // Follows the same remainder as the feed, so the rows marked available are
                        // ones that have a feed. Remainder 2 has no source and therefore no latest
                        // version; a current app repeats its own, as row 3 does with
                        // "116.0.5845.187".
                        f.UpdateStatus = i % 3 == 1   ? "available"
                                         : i % 3 == 2 ? "no-source"
                                                      : "current";
                        if (i % 3 != 2) f.LatestVersion = i % 3 == 1 ? "25.3.1" : kVersions[i % 5];
                    }
                });
        rows.push_back(record);
        ++i;
    }
    return rows;
}

}  // namespace

// Exits with 2 when the output path is missing, 1 when WriteHtmlReport returns false and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: html-report-sample OUT.html [de]\n";
        return 2;
    }
    // Any second argument other than exactly "de" gives the English report.
    const bool german = argc > 2 && std::string(argv[2]) == "de";
    pivra::HtmlReportFacts facts;
    facts.HostName = "sample-mac";
    facts.ScanTime = "2026-03-14 15:42:10";
    facts.ScanZone = "UTC+01:00";
    facts.Roots = {"/Applications/"};
    facts.options.signatureCheck = true;
    facts.options.components = true;
    facts.options.updates = true;
    // Belongs with the twelve-row limit in SampleRecords, which leaves the later rows without a
    // verdict.
    facts.SignatureCheckStopped = true;
    facts.localNow = 0;
    facts.PivraVersion = "sample";
    std::ofstream out(argv[1], std::ios::binary);
    const pivra::UiText texts = german ? pivra::UiText::German() : pivra::UiText::English();
    return pivra::WriteHtmlReport(out, SampleRecords(), facts, texts) ? 0 : 1;
}
