#include "reports/html_report.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <unordered_map>

#include "reports/html/report_css.h"
#include "reports/html/report_js.h"
#include "reports/summary.h"
#include "text/format.h"
#include "text/more_text.h"
#include "text/utf16.h"
#include "views/list_logic.h"
#include "views/view_state.h"

namespace pivra {

namespace {

// Control characters a page must not carry as themselves: C0 except tab and line feed, DEL.
bool IsUnwantedAscii(unsigned char u) { return (u < 0x20 && u != '\t' && u != '\n') || u == 0x7F; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends `text` (valid UTF-8) with the unwanted controls replaced and `escape` applied to
// each remaining ASCII byte; C1 controls (U+0080..U+009F, C2 80..C2 9F) are replaced too.
template <typename Escape>
void AppendClean(std::string& out, std::string_view text, Escape escape) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (IsUnwantedAscii(u)) {
            out += kReplacement;
        } else if (u == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += kReplacement;
            ++i;
        } else if (!escape(out, text[i])) {
            out += text[i];
        }
    }
}

bool EscapeTextChar(std::string& out, char ch) {
    switch (ch) {
        case '&': out += "&amp;"; return true;
        case '<': out += "&lt;"; return true;
        case '>': out += "&gt;"; return true;
        default: return false;
    }
}

bool EscapeAttributeChar(std::string& out, char ch) {
    switch (ch) {
        case '"': out += "&quot;"; return true;
        case '\'': out += "&#39;"; return true;
        default: return EscapeTextChar(out, ch);
    }
}

// Valid text (nearly all of it) is escaped in place, without a sanitized copy.
template <typename Escape>
void AppendEscaped(std::string& out, std::string_view utf8, Escape escape) {
    if (IsValidUtf8(utf8)) {
        AppendClean(out, utf8, escape);
    } else {
        AppendClean(out, SanitizeUtf8(utf8), escape);
    }
}

void Text(std::string& out, std::string_view utf8) { AppendEscaped(out, utf8, EscapeTextChar); }

void Attribute(std::string& out, std::string_view utf8) {
    AppendEscaped(out, utf8, EscapeAttributeChar);
}

void ScriptString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = SanitizeUtf8(utf8);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || ch == '<' || ch == '>' || ch == '&') {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else if (u == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line in older script parsers.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += ch;
        }
    }
    out += '"';
}

std::string Sha256Base64(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// At most `limit` code points; a longer text is cut and ends in an ellipsis.
std::string Shortened(std::string_view utf8, std::size_t limit) {
    const std::string text = SanitizeUtf8(utf8);
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (points == limit - 1) {
            // Only cut when more than one code point is left.
            std::size_t rest = 0;
            for (std::size_t j = i; j < text.size(); ++j) {
                if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) ++rest;
            }
            if (rest > 1) return text.substr(0, i) + "\xE2\x80\xA6";
            return text;
        }
        ++points;
    }
    return text;
}

// ---- charts ---------------------------------------------------------------------------

struct Bar {
    std::string label;      // shown, shortened when long
    std::string fullLabel;  // the tooltip, when the label was shortened
    int64_t value = 0;
    std::string valueText;  // "12 (4.0%)"
};

constexpr int kChartWidth = 480;

// A horizontal bar chart: a label, a bar scaled to the largest value and the number with its
// share after the bar, so it reads without colour and in print.
void BarChart(std::string& out, std::string_view id, std::string_view caption,
              const std::vector<Bar>& bars, int labelWidth, std::string_view emptyText) {
    constexpr int kRow = 22, kBarHeight = 14, kValueWidth = 118, kGap = 8;
    const int barX = labelWidth + kGap;
    const int barMax = kChartWidth - barX - kValueWidth;
    const int height = std::max<int>(kRow, static_cast<int>(bars.size()) * kRow);
    int64_t largest = 0;
    for (const Bar& b : bars) largest = std::max(largest, b.value);

    out += "<figure class=\"chart\" data-chart=\"";
    out += id;
    out += "\"><figcaption>";
    Text(out, caption);
    out += "</figcaption><svg viewBox=\"0 0 " + std::to_string(kChartWidth) + ' ' +
           std::to_string(height) + "\" role=\"img\" aria-label=\"";
    Attribute(out, caption);
    out += "\">";
    if (bars.empty()) {
        out += "<text class=\"empty\" x=\"0\" y=\"15\">";
        Text(out, emptyText);
        out += "</text>";
    }
    int y = 0;
    for (const Bar& b : bars) {
        const int64_t length =
            largest > 0 ? std::max<int64_t>(b.value > 0 ? 1 : 0, b.value * barMax / largest) : 0;
        const std::string top = std::to_string(y + (kRow - kBarHeight) / 2);
        const std::string baseline = std::to_string(y + 15);
        out += "<g class=\"row\" data-count=\"" + std::to_string(b.value) + "\">";
        if (!b.fullLabel.empty()) {
            out += "<title>";
            Text(out, b.fullLabel);
            out += "</title>";
        }
        out += "<text class=\"label\" x=\"0\" y=\"" + baseline + "\">";
        Text(out, b.label);
        out += "</text><rect class=\"track\" x=\"" + std::to_string(barX) + "\" y=\"" + top +
               "\" width=\"" + std::to_string(barMax) + "\" height=\"" +
               std::to_string(kBarHeight) + "\" rx=\"2\"/>";
        out += "<rect class=\"bar\" x=\"" + std::to_string(barX) + "\" y=\"" + top +
               "\" width=\"" + std::to_string(length) + "\" height=\"" +
               std::to_string(kBarHeight) + "\" rx=\"2\"/>";
        out += "<text class=\"value\" x=\"" + std::to_string(barX + barMax + 6) + "\" y=\"" +
               baseline + "\">";
        Text(out, b.valueText);
        out += "</text></g>";
        y += kRow;
    }
    out += "</svg></figure>\n";
}

Bar CountBar(std::string label, int64_t count, int64_t total) {
    Bar b;
    b.label = std::move(label);
    b.value = count;
    b.valueText = std::to_string(count) + " (" + ShareText(count, total) + ")";
    return b;
}

// ---- the table ------------------------------------------------------------------------

enum class Key { Folded, Number };

struct Column {
    std::string title;
    const char* cellClass;  // "" or a class for the cells and the title
    bool startsDescending;  // sizes and dates: largest and newest first
    Key key;
    std::string_view (*text)(const AppRecord&);
    int64_t (*number)(const AppRecord&);
};

std::string_view NameOf(const AppRecord& r) { return r.Facts.DisplayName; }
std::string_view VersionOf(const AppRecord& r) { return r.Facts.Version; }
std::string_view TypeOf(const AppRecord& r) { return r.AppType; }
std::string_view ArchitectureOf(const AppRecord& r) { return r.Facts.Architecture; }
std::string_view DateOf(const AppRecord& r) { return r.Facts.InstallDate; }
std::string_view PublisherOf(const AppRecord& r) { return r.Facts.Vendor; }
std::string_view SignatureOf(const AppRecord& r) { return r.Facts.SignatureInfo; }
int64_t SizeOf(const AppRecord& r) { return r.Facts.Size; }
int64_t NotarizedOf(const AppRecord& r) { return r.Facts.IsNotarized != 0; }
int64_t SandboxedOf(const AppRecord& r) { return r.Facts.IsSandboxed != 0; }
int64_t AppStoreOf(const AppRecord& r) { return r.Facts.IsFromMacAppStore != 0; }
int64_t LaunchAgentOf(const AppRecord& r) { return r.Facts.LaunchAgent != 0; }
std::string_view LatestVersionOf(const AppRecord& r) {
    return r.Facts.LatestVersion;
}

// Dense ranks of the column's text under the list's own comparison (lower-cased UTF-16 units),
// so the page sorts names exactly as the window does and equal texts stay ties. Each distinct
// text is folded once, its units written big-endian so a plain byte comparison orders them.
std::vector<int64_t> FoldedRanks(const RecordList& rows, std::string_view (*text)(const AppRecord&)) {
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<std::size_t> keyOf(rows.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view t = text(rows[i]);
        auto [it, added] = index.try_emplace(t, keys.size());
        if (added) {
            std::string key;
            for (const char16_t u : LowerUnits(ToUtf16(t))) {
                key += static_cast<char>(u >> 8);
                key += static_cast<char>(u & 0xFF);
            }
            keys.push_back(std::move(key));
        }
        keyOf[i] = it->second;
    }
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::string_view(keys[a]) < std::string_view(keys[b]);
    });
    std::vector<int64_t> rankOfKey(keys.size());
    int64_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        rankOfKey[order[i]] = rank;
    }
    std::vector<int64_t> ranks(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ranks[i] = rankOfKey[keyOf[i]];
    return ranks;
}

const char* More(MoreText id, const UiText& texts) { return MoreTextFor(id, texts.german()); }

std::string Yes(int64_t flag, const UiText& texts) { return YesNoText(flag, texts.german()); }

void Fact(std::string& out, std::string_view term, const std::vector<std::string>& values) {
    out += "<dt>";
    Text(out, term);
    out += "</dt><dd>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += "<br>";
        Text(out, values[i]);
    }
    out += "</dd>\n";
}

void Card(std::string& out, std::string_view metric, std::string_view value, std::string_view label,
          std::string_view share) {
    out += "<div class=\"card\" data-metric=\"";
    out += metric;
    out += "\"><span class=\"value\">";
    Text(out, value);
    out += "</span><span class=\"label\">";
    Text(out, label);
    out += "</span><span class=\"share\">";
    Text(out, share);
    out += "</span></div>\n";
}

}  // namespace

std::string HtmlEscapeText(std::string_view utf8) {
    std::string out;
    Text(out, utf8);
    return out;
}

std::string HtmlEscapeAttribute(std::string_view utf8) {
    std::string out;
    Attribute(out, utf8);
    return out;
}

std::string ScriptJsonString(std::string_view utf8) {
    std::string out;
    ScriptString(out, utf8);
    return out.substr(1, out.size() - 2);
}

std::string HtmlReportPolicy() {
    static const std::string policy = "default-src 'none'; script-src 'sha256-" +
                                      Sha256Base64(kReportJs) + "'; style-src 'sha256-" +
                                      Sha256Base64(kReportCss) +
                                      "'; base-uri 'none'; form-action 'none'";
    return policy;
}

bool WriteHtmlReport(std::ostream& stream, const RecordList& rows, const HtmlReportFacts& facts,
                     const UiText& texts) {
    const bool agents = facts.options.launchAgents;
    const SummaryCounts c = CountSummary(rows, agents);
    int64_t notarized = 0, totalSize = 0;
    for (const AppRecord& r : rows) {
        notarized += r.Facts.IsNotarized != 0;
        totalSize += std::max<int64_t>(0, r.Facts.Size);
    }
    auto share = [&](int64_t n) { return ShareText(n, c.Total); };

    std::string out;
    out.reserve(4096 + rows.size() * 900);
    const std::string title = std::string("Pivra ") + More(MoreText::kHtmlTitle, texts);

    out += "<!DOCTYPE html>\n<html lang=\"";
    out += texts.german() ? "de" : "en";
    out += "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    Attribute(out, HtmlReportPolicy());
    out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    Text(out, facts.HostName.empty() ? title : title + " \xE2\x80\x93 " + facts.HostName);
    out += "</title>\n<style>";
    out += kReportCss;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    Text(out, title);
    out += "</h1>\n<dl class=\"facts\">\n";
    if (!facts.HostName.empty()) Fact(out, More(MoreText::kHtmlMac, texts), {facts.HostName});
    Fact(out, More(MoreText::kHtmlDate, texts), {facts.ScanTime});
    Fact(out, More(MoreText::kHtmlFolders, texts), facts.Roots);
    std::vector<std::string> options = {texts[32] + ": " + Yes(facts.ScanExtendedFolders, texts),
                                        texts[33] + ": " + Yes(agents, texts)};
    // The options of pivra-scan that only exist there, named when they were used.
    if (facts.options.signatureCheck) options.push_back(More(MoreText::kHtmlSignaturesChecked, texts));
    if (facts.options.components) options.push_back(More(MoreText::kHtmlComponentsListed, texts));
    if (facts.options.updates) options.push_back(More(MoreText::kHtmlUpdatesChecked, texts));
    Fact(out, More(MoreText::kHtmlOptions, texts), options);
    if (!facts.ViewName.empty()) Fact(out, More(MoreText::kHtmlView, texts), {facts.ViewName});
    out += "</dl>\n</header>\n";

    // Key figures.
    out += "<section class=\"cards\" aria-label=\"";
    Attribute(out, More(MoreText::kHtmlKeyFigures, texts));
    out += "\">\n";
    Card(out, "apps", std::to_string(c.Total), More(MoreText::kHtmlApps, texts), share(c.Total));
    Card(out, "size", ByteCountText(totalSize), More(MoreText::kHtmlTotalSize, texts), "");
    Card(out, "intel", std::to_string(c.IntelOnly), More(MoreText::kHtmlIntelOnly, texts),
         share(c.IntelOnly));
    Card(out, "unsigned", std::to_string(c.Unsigned), More(MoreText::kHtmlUnsigned, texts),
         share(c.Unsigned));
    Card(out, "notarized", std::to_string(notarized), More(MoreText::kHtmlNotarized, texts),
         share(notarized));
    Card(out, "sandboxed", std::to_string(c.Sandboxed), More(MoreText::kHtmlSandboxed, texts),
         share(c.Sandboxed));
    Card(out, "appstore", std::to_string(c.MacAppStore), More(MoreText::kHtmlAppStore, texts),
         share(c.MacAppStore));
    if (agents) {
        Card(out, "launchagents", std::to_string(c.LaunchAgents),
             More(MoreText::kHtmlWithLaunchAgents, texts), share(c.LaunchAgents));
    } else {
        Card(out, "launchagents", "\xE2\x80\x93", More(MoreText::kHtmlWithLaunchAgents, texts),
             More(MoreText::kHtmlNotScanned, texts));
    }
    if (facts.options.updates) {
        const auto available = std::count_if(rows.begin(), rows.end(), [](const AppRecord& r) {
            return r.Facts.UpdateStatus == "available";
        });
        Card(out, "updates", std::to_string(available),
             More(MoreText::kHtmlUpdatesAvailable, texts), share(available));
    }
    out += "</section>\n";

    // Charts.
    const std::string noApps = More(MoreText::kHtmlNoApps, texts);
    out += "<h2>";
    Text(out, More(MoreText::kHtmlCharts, texts));
    out += "</h2>\n<section class=\"charts\">\n";
    {
        std::vector<Bar> bars;
        if (c.Total > 0) {
            const int64_t other = c.Total - c.SiliconOnly - c.Universal - c.IntelOnly;
            bars = {CountBar(More(MoreText::kHtmlAppleSilicon, texts), c.SiliconOnly, c.Total),
                    CountBar(More(MoreText::kHtmlUniversal, texts), c.Universal, c.Total),
                    CountBar(More(MoreText::kHtmlIntelOnly, texts), c.IntelOnly, c.Total),
                    CountBar(More(MoreText::kHtmlOther, texts), other, c.Total)};
        }
        BarChart(out, "architecture", More(MoreText::kHtmlArchitecture, texts), bars, 150, noApps);
    }
    {
        std::vector<Bar> bars;
        if (c.Total > 0) {
            bars = {CountBar(More(MoreText::kHtmlSigned, texts), c.Signed, c.Total),
                    CountBar(More(MoreText::kHtmlUnsigned, texts), c.Unsigned, c.Total),
                    CountBar(More(MoreText::kHtmlValidCertificate, texts), c.ValidCertificates,
                             c.Total),
                    CountBar(More(MoreText::kHtmlExpiredCertificate, texts),
                             c.ExpiredCertificates, c.Total)};
        }
        BarChart(out, "signature", More(MoreText::kHtmlSignature, texts), bars, 150, noApps);
    }
    {
        std::vector<std::size_t> order(rows.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t top = std::min<std::size_t>(15, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top),
                          order.end(), [&](std::size_t a, std::size_t b) {
                              if (rows[a].Facts.Size != rows[b].Facts.Size)
                                  return rows[a].Facts.Size > rows[b].Facts.Size;
                              return a < b;
                          });
        std::vector<Bar> bars;
        for (std::size_t i = 0; i < top; ++i) {
            const AppRecord& r = rows[order[i]];
            Bar b;
            b.label = Shortened(r.Facts.DisplayName, 28);
            if (b.label != SanitizeUtf8(r.Facts.DisplayName)) b.fullLabel = r.Facts.DisplayName;
            b.value = std::max<int64_t>(0, r.Facts.Size);
            b.valueText = ByteCountText(r.Facts.Size) + " (" + ShareText(b.value, totalSize) + ")";
            bars.push_back(std::move(b));
        }
        BarChart(out, "largest", More(MoreText::kHtmlLargest, texts), bars, 180, noApps);
    }
    {
        std::map<int, int64_t> years;
        int64_t unknown = 0;
        for (const AppRecord& r : rows) {
            const std::string& date = r.Facts.InstallDate;
            if (ParseRecordDate(date) == -1) {
                ++unknown;
            } else {
                ++years[std::stoi(date.substr(0, 4))];
            }
        }
        std::vector<Bar> bars;
        for (const auto& [year, count] : years) bars.push_back(CountBar(std::to_string(year), count, c.Total));
        if (unknown > 0) bars.push_back(CountBar(More(MoreText::kHtmlUnknown, texts), unknown, c.Total));
        BarChart(out, "years", More(MoreText::kHtmlYears, texts), bars, 90, noApps);
    }
    {
        std::vector<Bar> bars;
        if (c.Total > 0) {
            bars = {CountBar(More(MoreText::kHtmlCamera, texts), c.Camera, c.Total),
                    CountBar(More(MoreText::kHtmlMicrophone, texts), c.Microphone, c.Total),
                    CountBar(More(MoreText::kHtmlLocation, texts), c.Location, c.Total)};
        }
        BarChart(out, "privacy", More(MoreText::kHtmlPrivacy, texts), bars, 150, noApps);
    }
    if (facts.options.signatureCheck) {
        // The verdict tokens as the files carry them, in the order of their severity.
        static constexpr std::array<std::string_view, 7> kVerdicts = {
            "valid", "valid-adhoc", "modified", "broken", "untrusted", "not-signed", "not-checked"};
        std::vector<Bar> bars;
        for (const std::string_view verdict : kVerdicts) {
            const auto count = std::count_if(rows.begin(), rows.end(), [&](const AppRecord& r) {
                return r.Facts.SignatureCheck == verdict;
            });
            if (count > 0) bars.push_back(CountBar(std::string(verdict), count, c.Total));
        }
        BarChart(out, "verdicts", More(MoreText::kHtmlSignatureVerdicts, texts), bars, 150, noApps);
    }
    if (facts.options.updates) {
        // The update check's tokens as the files carry them.
        static constexpr std::array<std::string_view, 5> kStatuses = {
            "available", "current", "newer-installed", "no-source", "failed"};
        std::vector<Bar> bars;
        for (const std::string_view status : kStatuses) {
            const auto count = std::count_if(rows.begin(), rows.end(), [&](const AppRecord& r) {
                return r.Facts.UpdateStatus == status;
            });
            if (count > 0) bars.push_back(CountBar(std::string(status), count, c.Total));
        }
        BarChart(out, "updates", More(MoreText::kHtmlUpdateStatus, texts), bars, 150, noApps);
    }
    if (facts.options.components) {
        // Electron releases, oldest first, so the ones to update stand at the top.
        std::map<std::vector<int64_t>, std::pair<std::string, int64_t>> versions;
        for (const AppRecord& r : rows) {
            const std::string& v = r.Facts.ElectronVersion;
            if (v.empty()) continue;
            std::vector<int64_t> key;
            int64_t part = 0;
            for (const char ch : v) {
                if (ch >= '0' && ch <= '9') {
                    part = std::min<int64_t>(part * 10 + (ch - '0'), 1'000'000'000);
                } else {
                    key.push_back(part);
                    part = 0;
                }
            }
            key.push_back(part);
            auto& entry = versions[key];
            if (entry.first.empty()) entry.first = v;
            ++entry.second;
        }
        std::vector<Bar> bars;
        for (const auto& [key, entry] : versions) bars.push_back(CountBar(entry.first, entry.second, c.Total));
        BarChart(out, "electron", More(MoreText::kHtmlElectronVersions, texts), bars, 150, noApps);
    }
    out += "</section>\n";

    // The table.
    std::vector<Column> columns = {
        {texts[3], "name", false, Key::Folded, NameOf, nullptr},
        {More(MoreText::kHtmlVersion, texts), "", false, Key::Folded, VersionOf, nullptr},
        {texts[4], "", false, Key::Folded, TypeOf, nullptr},
        {texts[5], "", false, Key::Folded, ArchitectureOf, nullptr},
        {texts[7], "num", true, Key::Number, nullptr, SizeOf},
        {texts[6], "", true, Key::Folded, DateOf, nullptr},
        {More(MoreText::kHtmlPublisher, texts), "wide", false, Key::Folded, PublisherOf, nullptr},
        {More(MoreText::kHtmlSignature, texts), "wide", false, Key::Folded, SignatureOf, nullptr},
        {More(MoreText::kHtmlNotarized, texts), "", false, Key::Number, nullptr, NotarizedOf},
        {More(MoreText::kHtmlSandboxed, texts), "", false, Key::Number, nullptr, SandboxedOf},
        {More(MoreText::kHtmlAppStore, texts), "", false, Key::Number, nullptr, AppStoreOf},
    };
    if (agents) {
        columns.push_back(
            {More(MoreText::kHtmlLaunchAgent, texts), "", false, Key::Number, nullptr, LaunchAgentOf});
    }
    if (facts.options.updates) {
        columns.push_back({More(MoreText::kHtmlLatestVersion, texts), "", false, Key::Folded,
                           LatestVersionOf, nullptr});
    }

    out += "<section class=\"apps\">\n<h2>";
    Text(out, More(MoreText::kHtmlApps, texts));
    out += "</h2>\n<div class=\"controls\"><label>";
    Text(out, More(MoreText::kHtmlFilter, texts));
    out += " <input type=\"search\" id=\"filter\" autocomplete=\"off\" placeholder=\"";
    Attribute(out, More(MoreText::kHtmlFilterHint, texts));
    out += "\"></label><label>";
    Text(out, More(MoreText::kHtmlView, texts));
    out += " <select id=\"view\">";
    const std::size_t viewCount = agents ? kFilterByIndex.size() : kFilterByIndex.size() - 1;
    for (std::size_t i = 0; i < viewCount; ++i) {
        out += "<option value=\"" + std::to_string(i) + "\">";
        Text(out, texts[kFilterEntrySlots[i]]);
        out += "</option>";
    }
    out += "</select></label><output id=\"shown\" aria-live=\"polite\"></output></div>\n<p class=\"hint\">";
    Text(out, More(MoreText::kHtmlSortHint, texts));
    out += "</p>\n<noscript><p>";
    Text(out, More(MoreText::kHtmlNoScript, texts));
    out += "</p></noscript>\n<div class=\"table-wrap\"><table id=\"apps\">\n<colgroup>";
    // Fixed column widths: the browser lays out thousands of rows without measuring them all.
    for (std::size_t k = 0; k < columns.size(); ++k) out += "<col>";
    out += "</colgroup>\n<thead><tr>";
    for (const Column& col : columns) {
        out += "<th scope=\"col\"";
        if (*col.cellClass) out += std::string(" class=\"") + col.cellClass + "\"";
        if (col.startsDescending) out += " data-first=\"desc\"";
        out += "><button type=\"button\">";
        Text(out, col.title);
        out += "</button></th>";
    }
    out += "</tr></thead>\n<tbody>\n";

    std::vector<std::vector<int64_t>> keys;
    keys.reserve(columns.size());
    for (const Column& col : columns) {
        if (col.key == Key::Folded) {
            keys.push_back(FoldedRanks(rows, col.text));
        } else {
            std::vector<int64_t> numbers;
            numbers.reserve(rows.size());
            for (const AppRecord& r : rows) numbers.push_back(col.number(r));
            keys.push_back(std::move(numbers));
        }
    }

    std::string data;
    data.reserve(rows.size() * 260);
    data += "{\"texts\":{\"shown\":";
    ScriptString(data, More(MoreText::kHtmlShown, texts));
    data += "},\"rows\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AppRecord& r = rows[i];
        const AppFacts& f = r.Facts;
        out += IsUnsignedSignature(f.SignatureInfo) ? "<tr class=\"unsigned\">" : "<tr>";
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const Column& col = columns[k];
            out += *col.cellClass ? std::string("<td class=\"") + col.cellClass + "\"" : "<td";
            if (k == 0) {
                out += " title=\"";
                Attribute(out, f.FullPath);
                out += '"';
            }
            out += '>';
            if (col.number == SizeOf) {
                Text(out, ByteCountText(f.Size));
            } else if (col.key == Key::Number) {
                Text(out, Yes(col.number(r), texts));
            } else {
                Text(out, col.text(r));
            }
            out += "</td>";
        }
        out += "</tr>\n";

        // The views of the window's drop-down that include this app, one bit per entry.
        int64_t views = 0;
        for (std::size_t v = 0; v < viewCount; ++v) {
            if (FilterIncludes(kFilterByIndex[v], r, facts.localNow)) views |= int64_t{1} << v;
        }
        if (i > 0) data += ',';
        data += '[' + std::to_string(views) + ',';
        ScriptString(data, LowerText(f.DisplayName + '\n' + f.Version + '\n' + f.Vendor + '\n' +
                                     f.BundleID + '\n' + f.FullPath));
        for (const auto& column : keys) data += ',' + std::to_string(column[i]);
        data += ']';
        if (out.size() > (1u << 20)) {
            stream.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    data += "]}";
    out += "</tbody>\n</table></div>\n";
    if (rows.empty()) {
        out += "<p>";
        Text(out, noApps);
        out += "</p>\n";
    }
    out += "</section>\n<footer>";
    Text(out, std::string(More(MoreText::kHtmlWrittenBy, texts)) +
                  (facts.PivraVersion.empty() ? "" : " " + facts.PivraVersion));
    out += "</footer>\n<script type=\"application/json\" id=\"pivra-data\">";
    out += data;
    out += "</script>\n<script>";
    out += kReportJs;
    out += "</script>\n</body>\n</html>\n";
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

}  // namespace pivra
