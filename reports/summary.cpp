/*
 * Counts the scanned apps once and turns the counts into a text summary and a CSV. CountSummary
 * makes a single pass over the records; the builders after it see only counts, never records.
 * Facts added by later checks come in as AddedFactCounts, and one table, kAddedLines, decides
 * which of their lines appear and in what order, for text and CSV alike. Pass the same
 * launchAgentsOn to counting and output: counting with it off adds nothing to LaunchAgents, yet an
 * output with it on still prints that line.
 */
#include "reports/summary.h"

#include "text/decimal_text.h"
#include "text/format.h"
#include "text/number_text.h"
#include "text/utf16.h"
#include "views/added_facts.h"
#include "views/list_logic.h"
#include "views/signature_batch.h"

namespace pivra {

// Signed and Unsigned always add up to Total. The architecture and app type groups can fall short
// of it, since a record with another text or code is counted in none of their fields.
SummaryCounts CountSummary(const RecordList& scanResults, bool launchAgentsOn) {
    SummaryCounts c;
    for (const AppRecord& r : scanResults) {
        const AppFacts& f = r.Facts;
        ++c.Total;
        if (f.IsFromMacAppStore != 0) ++c.MacAppStore;
        if (IsUnsignedSignature(f.SignatureInfo)) {
            ++c.Unsigned;
        } else {
            ++c.Signed;
            // Only signed apps can count as valid, while the expired count below takes every
            // record. An unsigned app with the flag at 0 is therefore in neither count.
            if (f.IsCertificateExpired == 0) ++c.ValidCertificates;
        }
        if (f.IsCertificateExpired != 0) ++c.ExpiredCertificates;
        if (f.IsSandboxed != 0) ++c.Sandboxed;
        if (f.uses_microphone != 0) ++c.Microphone;
        if (f.uses_camera != 0) ++c.Camera;
        if (f.uses_location != 0) ++c.Location;
        if (IsAffirmative(f.IsCatalystOrIOSApp)) ++c.CatalystIOS;
        if (IsAffirmative(f.AppleScript)) ++c.AppleScript;
        if (IsElectronRecord(f)) ++c.Electron;
        if (launchAgentsOn && f.LaunchAgent != 0) ++c.LaunchAgents;
        if (f.Architecture == "Intel") {
            ++c.IntelOnly;
        } else if (f.Architecture == "Apple Silicon") {
            ++c.SiliconOnly;
        } else if (f.Architecture == "Universal") {
            ++c.Universal;
        }
        switch (f.AppTypeCode) {
            case 0:
                ++c.Desktop;
                break;
            case 1:
                ++c.MenuBar;
                break;
            case 2:
                ++c.Background;
                break;
            default:
                break;
        }
    }
    return c;
}

// The zero test avoids 0/0, which would be NaN in floating point. Otherwise the share has one
// decimal: 1 of 8 gives 12.5%.
std::string ShareText(int64_t count, int64_t total) {
    if (total == 0) return "0%";
    const double share = static_cast<double>(count) / static_cast<double>(total) * 100.0;
    return FixedDecimalText(share, 1) + "%";
}

namespace {

// label + count + " (" + share + ")"
std::string Counted(const UiText& texts, int slot, int64_t count, int64_t total) {
    // Nothing is put between label and number, so any spacing has to be part of the label text
    // itself.
    return texts[slot] + std::to_string(count) + " (" + ShareTextIn(count, total, texts.german()) +
           ")";
}

}  // namespace

// kLf ends a line within a block and kLfCr ends a block; the last line has no ending, so further
// text must bring its own. launchAgentsOn does more than add a line: it drops the two certificate
// lines and puts Electron after Background instead of before it.
std::string BuildSummaryText(const SummaryCounts& c, const UiText& texts, bool launchAgentsOn) {
    constexpr const char* kLf = "\n";
    constexpr const char* kLfCr = "\n\r";
    const int64_t t = c.Total;
    std::string s;
    s += texts[42] + std::to_string(t) + kLfCr;
    s += Counted(texts, 43, c.MacAppStore, t) + kLf;
    s += Counted(texts, 44, c.CatalystIOS, t) + kLf;
    s += Counted(texts, 45, c.AppleScript, t) + kLfCr;
    s += Counted(texts, 46, c.Signed, t) + ", " + Counted(texts, 47, c.Unsigned, t) + kLf;
    if (!launchAgentsOn) {
        s += texts[48] + std::to_string(c.ExpiredCertificates) + kLf;
        s += texts[49] + std::to_string(c.ValidCertificates) + kLf;
    }
    s += Counted(texts, 50, c.Sandboxed, t) + kLf;
    s += Counted(texts, 51, c.Microphone, t) + kLf;
    s += Counted(texts, 52, c.Camera, t) + kLf;
    s += Counted(texts, 53, c.Location, t) + kLfCr;
    s += Counted(texts, 54, c.Universal, t) + kLf;
    s += Counted(texts, 55, c.IntelOnly, t) + kLf;
    s += Counted(texts, 56, c.SiliconOnly, t) + kLfCr;
    s += Counted(texts, 57, c.Desktop, t) + kLf;
    s += Counted(texts, 58, c.MenuBar, t) + kLf;
    if (!launchAgentsOn) {
        s += Counted(texts, 100, c.Electron, t) + kLf;
        s += Counted(texts, 59, c.Background, t);
    } else {
        s += Counted(texts, 59, c.Background, t) + kLf;
        s += Counted(texts, 100, c.Electron, t) + kLf;
        s += Counted(texts, 60, c.LaunchAgents, t);
    }
    return s;
}

namespace {

struct AddedLine {
    FilterView view;
    int64_t AddedFactCounts::*count;
    int64_t AddedFactCounts::*data;  // nonzero when some app has the view's fact
    bool checked;                    // `data` counts the apps a check ran on
};

// The row order is the output order. In a checked row `data` is how many apps the check reached;
// in the others it only decides whether the line appears, and the share is of all apps.
constexpr AddedLine kAddedLines[] = {
    {FilterView::SignatureProblems, &AddedFactCounts::SignatureProblems,
     &AddedFactCounts::SignatureChecked, true},
    {FilterView::OutdatedElectron, &AddedFactCounts::OutdatedElectron, &AddedFactCounts::Electron,
     false},
    {FilterView::InsecureFeeds, &AddedFactCounts::InsecureFeeds, &AddedFactCounts::UpdateFeeds,
     false},
    {FilterView::UpdatesAvailable, &AddedFactCounts::UpdatesAvailable,
     &AddedFactCounts::UpdatesChecked, true},
};

}  // namespace

std::string BuildAddedSummaryText(const AddedFactCounts& c, bool german,
                                  bool signatureCheckStopped) {
    std::string s;
    // The first line opens a new block and later ones only a new line, so a result that isn't
    // empty can directly follow the text of BuildSummaryText.
    auto next = [&s] { s += s.empty() ? "\n\r" : "\n"; };
    for (const AddedLine& line : kAddedLines) {
        const int64_t data = c.*line.data;
        if (data == 0) continue;
        const int64_t count = c.*line.count;
        // Only a checked row can be partial. With 200 apps, 50 of them checked and 5 problems, the
        // share is 5 of 50, or 10%, not 5 of 200, or 2.5%.
        const bool partial = line.checked && data < c.Total;
        // The signature check alone gets a line of its own about being partial; the update check
        // shows it only in the brackets.
        if (partial && line.view == FilterView::SignatureProblems) {
            next();
            s += PartialCheckText(data, c.Total, signatureCheckStopped, german);
        }
        next();
        s += std::string(AddedViewTitle(line.view, german)) + ": " + std::to_string(count) + " (";
        if (partial) {
            // A share of all apps would count the unchecked ones as clean.
            s += ShareTextIn(count, data, german) + (german ? " von " : " of ") +
                 GroupedNumberText(data, german) + (german ? " geprüften" : " checked");
        } else {
            s += ShareTextIn(count, c.Total, german);
        }
        s += ")";
    }
    if (c.ElectronByFrameworkOnly > 0) {
        next();
        s += german ? "Electron-Apps: davon " + std::to_string(c.ElectronByFrameworkOnly) +
                          " nur am Electron-Framework erkannt (IsElectronApp 0 in den Exporten)"
                    : "Electron Apps: " + std::to_string(c.ElectronByFrameworkOnly) +
                          " of them found by their Electron framework alone (IsElectronApp 0 in "
                          "the exports)";
    }
    return s;
}

bool WriteSummaryCsv(std::ostream& out, const SummaryCounts& c, bool launchAgentsOn,
                     const AddedFactCounts& added) {
    struct Metric {
        const char* label;
        int64_t SummaryCounts::*count;
    };
    static constexpr Metric kMetrics[] = {
        {"Total Apps", &SummaryCounts::Total},
        {"Mac App Store", &SummaryCounts::MacAppStore},
        {"Signed", &SummaryCounts::Signed},
        {"Unsigned", &SummaryCounts::Unsigned},
        {"Sandboxed", &SummaryCounts::Sandboxed},
        {"Uses Microphone", &SummaryCounts::Microphone},
        {"Uses Camera", &SummaryCounts::Camera},
        {"Uses Location", &SummaryCounts::Location},
        {"Catalyst/iOS Apps", &SummaryCounts::CatalystIOS},
        {"Electron Apps", &SummaryCounts::Electron},
        {"AppleScript Enabled", &SummaryCounts::AppleScript},
        {"Intel-only", &SummaryCounts::IntelOnly},
        {"Apple Silicon-only", &SummaryCounts::SiliconOnly},
        {"Universal Binaries", &SummaryCounts::Universal},
        {"Desktop Apps", &SummaryCounts::Desktop},
        {"Menu Bar Apps", &SummaryCounts::MenuBar},
        {"Background Services", &SummaryCounts::Background},
    };
    // The percentage is always of all apps, even in rows from a partial check: 5 problems among 50
    // checked of 200 apps give 2.5%. The label goes between quotes unescaped, so it must contain
    // no quote itself.
    auto line = [&](const char* label, int64_t count) {
        // Built as text so the stream's locale cannot group the digits.
        out << '"' + std::string(label) + "\"," + std::to_string(count) + ',' +
                   ShareText(count, c.Total) + '\n';
    };
    out << "Metric,Count,Percentage\n";
    for (const Metric& m : kMetrics) line(m.label, c.*m.count);
    if (launchAgentsOn) line("LaunchAgents", c.LaunchAgents);
    for (const AddedLine& a : kAddedLines) {
        if (added.*a.data == 0) continue;
        // Where a check reached only some apps, how many it reached comes first.
        if (a.checked && added.*a.data < added.Total) {
            // Two rows of the table are checked ones, so the second label stands for everything
            // but signatures. A third checked row would need its own label here.
            line(a.view == FilterView::SignatureProblems ? "Signatures Checked" : "Updates Checked",
                 added.*a.data);
        }
        line(AddedViewTitle(a.view, false), added.*a.count);
    }
    // A stream that has failed stays failed, so this one test at the end covers every write above.
    return static_cast<bool>(out);
}

}  // namespace pivra
