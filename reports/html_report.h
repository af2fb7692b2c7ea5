#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/app_list_fields.h"
#include "scanner/app_record.h"
#include "text/ui_text.h"

namespace pivra {

// What the report says about the scan besides its apps.
struct HtmlReportFacts {
    std::string HostName;
    std::string ScanTime;  // shown as given
    std::string ScanZone;  // "UTC+01:00", shown after ScanTime; empty: the zone now
    std::vector<std::string> Roots;
    bool ScanExtendedFolders = false;
    AppListOptions options;  // launch agents (and the options added later)
    std::string ViewName;    // the window's view the rows come from; empty for every app
    std::string PivraVersion;
    int64_t localNow = 0;  // for the recently-added view, see LocalNow
    // The window's check was stopped before it reached every app; the report says
    // "(stopped)" after how many it checked.
    bool SignatureCheckStopped = false;
    bool UpdateCheckStopped = false;
};

// Element text: invalid UTF-8 becomes U+FFFD, control characters other than tab and line feed
// (C0, DEL, C1) and the bidirectional controls become U+FFFD (IsHiddenControl, as the window
// shows them), and &, <, > become character references.
std::string HtmlEscapeText(std::string_view utf8);

// A double-quoted attribute value: as element text, and " and ' as references too.
std::string HtmlEscapeAttribute(std::string_view utf8);

// The inside of a JSON string placed in a <script type="application/json"> block: a valid
// JSON string body in which no <, >, &, U+2028 or U+2029 appears as itself, so no text can
// end the block or open a comment.
std::string ScriptJsonString(std::string_view utf8);

// The Content-Security-Policy of the report: nothing may load, only the report's own style
// sheet and script (by their SHA-256) may apply or run, and the report's own small style
// block `pageStyle` when given.
std::string HtmlReportPolicy(std::string_view pageStyle = {});

// One self-contained HTML page: facts, key figures, charts and the table of `rows` in the
// given order. English or German after `texts`. False if the stream failed.
bool WriteHtmlReport(std::ostream& out, const RecordList& rows, const HtmlReportFacts& facts,
                     const UiText& texts);

}  // namespace pivra
