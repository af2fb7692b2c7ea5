/*
 * Turns app records into CSV text: one header line, then one line per record, with the same option
 * flags choosing the optional columns in both. The header and the row writer each spell out the
 * column list by hand, so a column that is added, moved or made optional in one must change at the
 * same place in the other. Text passes through the character filter and then the quoting, while
 * plain numbers go in bare. A row is built in one string and sent to the stream whole.
 */
#include "reports/app_list_csv.h"

#include "text/utf16.h"

namespace pivra {

std::string CsvTextFilter(std::string_view utf8) {
    // Counting UTF-16 units rather than bytes settles how many underscores appear: é is two bytes
    // but one unit, so it gives one.
    const std::u16string units = ToUtf16(utf8);
    std::string out;
    out.reserve(units.size());
    for (const char16_t u : units) out += (u >= 32 && u <= 126) ? static_cast<char>(u) : '_';
    return out;
}

std::string AppListCsvHeader(const AppListOptions& options) {
    const bool launchAgentsOn = options.launchAgents;
    std::string h =
        "DisplayName,Version,AppType,Architecture,InstallDate,LastOpened,Size,Vendor,"
        "AppStoreCategory,AppleScript,LaunchCount,IsFromMacAppStore,IsCatalystOrIOSApp,"
        "IsElectronApp,UsesCamera,UsesMic,UsesLocation,IsSigned,IsNotarized,CertExpired,MinOS,"
        "Description,IsSandboxed,FullPath,BundleID";
    // The space after the comma is part of the exact header text that the tests compare.
    if (launchAgentsOn) h += ", HasLaunchAgent";
    if (options.signatureCheck) h += ",SignatureCheck";
    if (options.updates) {
        h += ",UpdateStatus,LatestVersion,UpdateSource,UpdateFeedInsecure,UpdateFailure";
    }
    // The facts the Electron and update-feed views are about, so their exports carry them.
    if (options.components) h += ",ElectronVersion,UpdateFeedURL";
    return h;
}

namespace {

// A filtered text in quotes; an inner quote is doubled so the field stays one field.
void Quoted(std::string& line, std::string_view text) {
    line += '"';
    // The filter has already turned line breaks into underscores, so a record stays on one line.
    // The text a"b comes out as "a""b".
    for (const char ch : CsvTextFilter(text)) {
        if (ch == '"') line += '"';
        line += ch;
    }
    line += '"';
}

}  // namespace

bool WriteAppListCsv(std::ostream& out, const RecordList& rows, const AppListOptions& options) {
    const bool launchAgentsOn = options.launchAgents;
    out << AppListCsvHeader(options) << '\n';
    std::string line;
    auto separate = [&line] {
        // Relies on the first field being quoted: even an empty name leaves two quotes in the
        // line, so the second field still gets its comma.
        if (!line.empty()) line += ',';
    };
    auto text = [&](std::string_view value) {
        separate();
        Quoted(line, value);
    };
    auto number = [&](int64_t value) {
        separate();
        line += std::to_string(value);
    };
    auto quotedFlag = [&](uint8_t flag) {
        separate();
        line += '"' + std::to_string(flag) + '"';
    };
    for (const AppRecord& r : rows) {
        const AppFacts& f = r.Facts;
        line.clear();
        text(f.DisplayName);
        text(f.Version);
        text(r.AppType);
        text(f.Architecture);
        text(f.InstallDate);
        text(f.LastOpened);
        number(f.Size);
        text(f.Vendor);
        text(f.AppStoreCategory);
        text(f.AppleScript);
        number(f.LaunchCount);
        number(f.IsFromMacAppStore);
        text(f.IsCatalystOrIOSApp);
        quotedFlag(f.IsElectronApp);
        number(f.uses_camera);
        number(f.uses_microphone);
        number(f.uses_location);
        text(f.SignatureInfo);  // the signature text, not a flag
        number(f.IsNotarized);
        number(f.IsCertificateExpired);
        text(f.MinimumOSVersion);
        text(f.Description);
        quotedFlag(f.IsSandboxed);
        text(f.FullPath);
        text(f.BundleID);
        if (launchAgentsOn) quotedFlag(f.LaunchAgent);
        if (options.signatureCheck) text(f.SignatureCheck);
        if (options.updates) {
            text(f.UpdateStatus);
            text(f.LatestVersion);
            text(f.UpdateSource);
            // Any nonzero mark is written as 1.
            number(f.UpdateFeedInsecure != 0);
            text(f.UpdateFailure);
        }
        if (options.components) {
            text(f.ElectronVersion);
            text(f.UpdateFeedURL);
        }
        line += '\n';
        out << line;
        // Stops at the first failed write; rows already sent are not taken back.
        if (!out) return false;
    }
    return static_cast<bool>(out);
}

}  // namespace pivra
