#include "views/details_text.h"

#include <initializer_list>
#include <utility>

#include "text/format.h"
#include "text/isolated_text.h"
#include "text/more_text.h"
#include "views/added_facts.h"
#include "views/components_text.h"

namespace pivra {

namespace {

using Row = std::pair<int, std::string>;  // label slot, value

constexpr std::size_t kMaxPathShown = 1024;   // a path is shown whole up to this length
constexpr std::size_t kMaxVersionShown = 64;  // a feed may send a version of any length
constexpr std::size_t kMaxReasonShown = 200;

std::string JoinRows(const UiText& texts, std::initializer_list<Row> rows) {
    std::string out;
    bool first = true;
    for (const Row& row : rows) {
        if (!first) out += "\n\r";
        first = false;
        out += texts[row.first];
        out += row.second;
    }
    return out;
}

}  // namespace

std::string UpdateLines(const AppRecord& r, bool german) {
    const AppFacts& f = r.Facts;
    const auto label = [german](MoreText id) { return std::string(MoreTextFor(id, german)); };
    // The feed's words are the feed's: isolated and shown visibly, like a bundle's.
    std::string status =
        label(MoreText::kUpdateStatusLabel) + AddedFactText(AddedFact::UpdateStatus, r, german);
    if (f.UpdateStatus == "failed" && !f.UpdateFailure.empty()) {
        status += " (" + IsolatedText(f.UpdateFailure, kMaxReasonShown) + ")";
    }
    std::string out = status;
    if (!f.LatestVersion.empty()) {
        out += "\n\r" + label(MoreText::kLatestVersionLabel) +
               IsolatedText(f.LatestVersion, kMaxVersionShown);
    }
    if (!f.UpdateSource.empty()) {
        out += "\n\r" + label(MoreText::kUpdateSourceLabel) + UpdateSourceText(f.UpdateSource);
    }
    return out;
}

DetailsText BuildDetailsText(const AppRecord& r, const UiText& texts, bool german,
                             bool launchAgentsOn) {
    const AppFacts& f = r.Facts;
    auto yesNo = [german](int64_t flag) { return YesNoText(flag, german); };

    DetailsText d;
    // Bundle texts are isolated: a direction override in a name cannot reorder what follows.
    // The title bar, drawn by the window manager, gets the controls shown but no isolates,
    // which some draw as boxes.
    d.title = texts[85] + AppLabel(VisibleText(f.DisplayName), VisibleText(f.Version));
    d.general = JoinRows(texts, {
                                    {63, IsolatedText(f.FullPath, kMaxPathShown)},
                                    {64, IsolatedText(f.Vendor)},
                                    {65, f.InstallDate},
                                    {66, f.LastOpened},
                                    {67, ByteCountText(f.Size)},
                                    {68, r.AppType},
                                    {69, f.Architecture},
                                    {70, f.AppStoreCategory},
                                    {71, std::to_string(f.LaunchCount)},
                                    {72, f.AppleScript},
                                    {73, yesNo(f.IsFromMacAppStore)},
                                    {74, f.MinimumOSVersion},
                                    {101, yesNo(IsElectronRecord(f) ? 1 : 0)},
                                    {75, f.IsCatalystOrIOSApp},
                                });
    d.security = JoinRows(texts, {
                                     {77, f.SignatureInfo},
                                     {78, yesNo(f.IsCertificateExpired)},
                                     {79, yesNo(f.IsNotarized)},
                                     {80, yesNo(f.IsSandboxed)},
                                     {81, yesNo(f.uses_camera)},
                                     {82, yesNo(f.uses_microphone)},
                                     {83, yesNo(f.uses_location)},
                                 });
    if (launchAgentsOn) d.security += "\n\r" + texts[84] + yesNo(f.LaunchAgent);
    if (!f.UpdateStatus.empty()) d.general += "\n\r" + UpdateLines(r, german);
    d.components = BuildComponentsText(f, german);
    if (!d.components.empty()) {
        d.componentsTab = ComponentsTabTitle(german);
        d.componentsSummary = BuildComponentsSummaryText(f, german);
        d.componentsTable = BuildComponentsTable(f, german);
    }
    return d;
}

std::string SignatureCheckLine(const std::optional<SignatureVerdict>& verdict, bool german) {
    const auto text = [german](MoreText id) { return std::string(MoreTextFor(id, german)); };
    std::string line = text(MoreText::kSignatureCheckLabel);
    if (!verdict) return line + text(MoreText::kSignatureChecking);
    switch (verdict->check) {
        case SignatureCheck::Valid:
            return line + text(MoreText::kSignatureValid);
        case SignatureCheck::ValidAdhoc:
            return line + text(MoreText::kSignatureValidAdhoc);
        case SignatureCheck::Modified:
            return line + text(MoreText::kSignatureModified) + verdict->detail;
        case SignatureCheck::Broken:
            return line + text(MoreText::kSignatureBroken);
        case SignatureCheck::Untrusted:
            return line + text(MoreText::kSignatureUntrusted);
        case SignatureCheck::NotSigned:
            return line + text(MoreText::kSignatureNotSigned);
        case SignatureCheck::NotChecked:
            return line + text(MoreText::kSignatureNotChecked) + verdict->detail;
    }
    return line;
}

std::string DesignatedRequirementLine(const std::string& requirement, bool german) {
    if (requirement.empty()) return {};
    return "\n\r" + std::string(MoreTextFor(MoreText::kDesignatedRequirementLabel, german)) +
           requirement;
}

}  // namespace pivra
