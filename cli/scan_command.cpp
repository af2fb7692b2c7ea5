/*
 * Runs one scan from a list of arguments to an exit status. Parse fills an Options that the later
 * steps read; baseline, certificate file and output targets are checked first, so a mistake there
 * ends the run before the scan. The scan fills a shared ScanData, whose records are sorted, given
 * update facts if asked, compared with the baseline and handed to the writers. Output files are
 * opened, then written, then committed, and the database follows. Messages and the progress bar
 * share one stream, so the bar is cleared before messages are written.
 */
#include "cli/scan_command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/cache_folder.h"
#include "platform/host.h"
#include "platform/locale.h"
#include "platform/system_version.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/app_list_sqlite.h"
#include "reports/baseline.h"
#include "reports/html_report.h"
#include "reports/output_file.h"
#include "reports/scan_changes.h"
#include "reports/summary.h"
#include "scanner/bundle_facts.h"
#include "scanner/discovery.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_data.h"
#include "scanner/scan_engine.h"
#include "text/format.h"
#include "updates/app_store.h"
#include "updates/update_check.h"
#include "views/sort.h"
#include "views/update_batch.h"

namespace pivra {

namespace {

// What Parse read from the arguments. An unset optional means the option was not given; a set one
// is not empty, because Parse refuses empty values. For the outputs other than sqlite the value
// "-" stands for standard output.
struct Options {
    // Empty until RunScanCommand fills in the defaults; after that the absolute folders that are
    // walked.
    std::vector<std::string> roots;
    bool extended = false;
    bool launchAgents = false;
    bool components = false;
    bool verify = false;
    bool checkUpdates = false;
    bool offline = false;
    std::optional<std::string> caFile;
    std::optional<std::string> proxy;
    bool allowPrivateFeeds = false;
    // As typed apart from a trailing slash; unlike the roots they are not made absolute here.
    std::vector<std::string> agentDirs;
    std::optional<std::string> json, csv, summaryCsv, html;
    std::optional<std::string> baseline, changes;
    // In the order given, which matters: the first pair that matches a path is the one applied.
    std::vector<std::pair<std::string, std::string>> baselineRoots;  // OLD, NEW
    bool failOnChange = false;
    std::optional<std::string> sqlite;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Gives folders one form with a closing slash: "/a" and "/a/" both become "/a/". An empty path
// would become "/", the whole disk, but Parse refuses empty values before calling this.
std::string AsFolder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The outputs written through OutputFile or standard output, in writing order.
std::vector<OutputTarget> FileOutputs(const Options& o) {
    // The order also decides which option an error message names first. RunScanCommand picks the
    // writer by the option's text, so a new entry here needs a branch there too.
    std::vector<OutputTarget> targets;
    if (o.json) targets.push_back({"--json", *o.json});
    if (o.csv) targets.push_back({"--csv", *o.csv});
    if (o.summaryCsv) targets.push_back({"--summary-csv", *o.summaryCsv});
    if (o.html) targets.push_back({"--html", *o.html});
    if (o.changes) targets.push_back({"--changes", *o.changes});
    return targets;
}

// Every output, the database included: what is checked before the scan.
std::vector<OutputTarget> AllOutputs(const Options& o) {
    std::vector<OutputTarget> targets = FileOutputs(o);
    // Kept out of FileOutputs because WriteAppListSqlite creates the database itself and takes no
    // stream.
    if (o.sqlite) targets.push_back({"--sqlite", *o.sqlite});
    return targets;
}

bool SameFileName(const std::string& a, const std::string& b) {
    char here[4096];
    // Without a working folder both names are resolved against an empty string, so two equal
    // spellings still compare equal.
    const std::string current = ::getcwd(here, sizeof here) ? here : "";
    return AbsoluteFolder(a, current) == AbsoluteFolder(b, current);
}

// Parses the arguments; on a usage error returns the message.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, as the part from "=" on is cut off below; args[i] keeps the full text for the
        // message about an unknown argument.
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first "=" only, so "--baseline-root=/a=/b" gives the option
            // "--baseline-root" and the value "/a=/b". Short options such as -q are not split.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Fetches the option's value, from behind "=" or from the next argument, and returns a
        // message on failure. Taking the next argument moves i on, so the loop does not read it
        // again as an option. It is taken whatever it looks like, which lets "-" through as a
        // value.
        auto value = [&](std::string& into) -> std::optional<std::string> {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                return "option " + arg + " needs a value";
            }
            if (into.empty()) return "option " + arg + " needs a non-empty value";
            return std::nullopt;
        };
        // Repeating a flag does no harm. "--quiet=" is refused as well, because an empty inline
        // value still counts as one.
        auto flag = [&](bool& into) -> std::optional<std::string> {
            if (inlineValue) return "option " + arg + " takes no value";
            into = true;
            return std::nullopt;
        };
        std::optional<std::string> error;
        std::string v;
        // An option of one value given twice would silently lose the first.
        auto once = [&](const std::optional<std::string>& slot) -> std::optional<std::string> {
            // The slot is only looked at; the value lands in v, and the caller stores it after its
            // own checks. Options that may repeat call value directly.
            if (slot) return "option " + arg + " given twice";
            return value(v);
        };
        if (arg == "--root") {
            // The pattern of all the value options: error is assigned and tested at once, and an
            // empty error means v holds the value.
            if (!(error = value(v))) o.roots.push_back(AsFolder(v));
        } else if (arg == "--agents-dir") {
            if (!(error = value(v))) o.agentDirs.push_back(AsFolder(v));
        } else if (arg == "--json") {
            if (!(error = once(o.json))) o.json = v;
        } else if (arg == "--csv") {
            if (!(error = once(o.csv))) o.csv = v;
        } else if (arg == "--summary-csv") {
            if (!(error = once(o.summaryCsv))) o.summaryCsv = v;
        } else if (arg == "--html") {
            if (!(error = once(o.html))) o.html = v;
        } else if (arg == "--baseline") {
            if (!(error = once(o.baseline))) o.baseline = v;
        } else if (arg == "--changes") {
            if (!(error = once(o.changes))) o.changes = v;
        } else if (arg == "--baseline-root") {
            if (!(error = value(v))) {
                const auto eq = v.find('=');
                // Both sides must be there: "/a", "=/b" and "/a=" are refused. The first "=" is
                // the divider, so NEW may contain another one but OLD cannot.
                if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                    error = "option --baseline-root needs OLD=NEW";
                } else {
                    o.baselineRoots.emplace_back(v.substr(0, eq), v.substr(eq + 1));
                }
            }
        } else if (arg == "--fail-on-change") {
            error = flag(o.failOnChange);
        } else if (arg == "--sqlite") {
            if (!(error = once(o.sqlite))) {
                // A database is built in a file beside its target, so it has no stream form.
                if (v == "-") error = "option --sqlite needs a file name, not -";
                o.sqlite = v;
            }
        } else if (arg == "--extended") {
            error = flag(o.extended);
        } else if (arg == "--launch-agents") {
            error = flag(o.launchAgents);
        } else if (arg == "--components") {
            error = flag(o.components);
        } else if (arg == "--verify") {
            error = flag(o.verify);
        } else if (arg == "--check-updates") {
            error = flag(o.checkUpdates);
        } else if (arg == "--offline") {
            error = flag(o.offline);
        } else if (arg == "--ca-file") {
            if (!(error = once(o.caFile))) o.caFile = v;
        } else if (arg == "--proxy") {
            if (!(error = once(o.proxy))) {
                // Refuses blanks, control characters and more than 2048 bytes. The bytes are
                // compared as unsigned char; as signed ones, those from 0x80 up would be negative
                // and count as control characters.
                const bool plain = !v.empty() && v.size() <= 2048 &&
                                   std::none_of(v.begin(), v.end(), [](unsigned char c) {
                                       return c <= ' ' || c == 0x7F;
                                   });
                if (!plain) error = "option --proxy needs a proxy address (http://host:port)";
                o.proxy = v;
            }
        } else if (arg == "--allow-private-feeds") {
            error = flag(o.allowPrivateFeeds);
        } else if (arg == "--quiet" || arg == "-q") {
            error = flag(o.quiet);
        } else if (arg == "--help" || arg == "-h") {
            error = flag(o.help);
        } else if (arg == "--version") {
            error = flag(o.version);
        } else {
            error = "unknown argument '" + args[i] + "'";
        }
        if (error) return error;
    }
    // Rules between options are checked after the loop, so the order of the arguments does not
    // matter: --changes may stand before --baseline. When several options lack a baseline, the
    // message names the first of --changes, --fail-on-change and --baseline-root.
    if (!o.baseline && (o.changes || o.failOnChange || !o.baselineRoots.empty())) {
        return std::string("option ") +
               (o.changes ? "--changes" : o.failOnChange ? "--fail-on-change" : "--baseline-root") +
               " needs --baseline";
    }
    if (o.checkUpdates && o.offline) {
        return std::string("options --check-updates and --offline exclude each other");
    }
    // These options change how update requests are made. Given without --check-updates they would
    // do nothing, so they are refused instead of ignored.
    if (o.caFile && !o.checkUpdates) return std::string("option --ca-file needs --check-updates");
    if (o.proxy && !o.checkUpdates) return std::string("option --proxy needs --check-updates");
    if (o.allowPrivateFeeds && !o.checkUpdates) {
        return std::string("option --allow-private-feeds needs --check-updates");
    }
    // Two formats run together on one stream, or two outputs in one file, make neither usable.
    const auto targets = FileOutputs(o);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Comparing with earlier targets only visits a pair once and names it in writing order:
        // "--csv x --json x" reports "--json and --csv name the same file".
        for (std::size_t j = 0; j < i; ++j) {
            if (targets[i].path == "-" && targets[j].path == "-") {
                return targets[j].option + " - and " + targets[i].option +
                       " - cannot share standard output";
            }
            // "-" is a stream and not a file name, so it must not be resolved as a path.
            if (targets[i].path != "-" && targets[j].path != "-" &&
                SameFileName(targets[i].path, targets[j].path)) {
                return targets[j].option + " and " + targets[i].option + " name the same file";
            }
        }
    }
    return std::nullopt;
}

// One line on the error stream, redrawn in place by returning to its start. It leaves the cursor
// on that line, so Clear has to come before other text goes to the same stream. After Clear the
// bar can be shown again, and the update check reuses the scan's bar this way.
class ProgressBar {
public:
    ProgressBar(std::ostream* err, bool enabled) : err_(err), enabled_(enabled) {}
    void Show(int64_t scanned, int64_t found) {
        // With nothing found yet there is no share to show, so the bar waits for the first bundle.
        if (!enabled_ || found <= 0) return;
        const int64_t percent = ProgressPercent(scanned, found);
        constexpr int kWidth = 30;
        // Rounds down: 50 percent gives 15 marks of 30 and 99 percent gives 29, so the bar is full
        // only at 100. The percentage must lie between 0 and 100, or one of the two string lengths
        // would be negative.
        const int filled = static_cast<int>(percent * kWidth / 100);
        *err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
              << scanned << "/" << found << " " << percent << "%" << std::flush;
        drawn_ = true;
    }
    void Clear() {
        // Erases from the line's start to its end. Without a drawn bar nothing is written, which
        // keeps the escape sequence out of a redirected error stream.
        if (drawn_) *err_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }

private:
    std::ostream* err_;
    bool enabled_;
    bool drawn_ = false;
};

// A stream's failure with the system's reason, where the failed call left one in errno.
std::string WithReason(std::string what) {
    // The caller sets errno to 0 before the stream call, otherwise a reason left by some earlier
    // call would be shown. A value still 0 adds nothing to the message.
    if (errno != 0) what += std::string(": ") + std::strerror(errno);
    return what;
}

// Colours only for a terminal, and never when the user asked for none (no-color.org) or
// the terminal cannot show them.
bool ColourWanted(bool terminal) {
    // The variable's presence is enough, so an empty NO_COLOR turns colours off as well.
    if (!terminal || std::getenv("NO_COLOR") != nullptr) return false;
    const char* term = std::getenv("TERM");
    // An unset TERM does not rule colours out; just the value "dumb" does.
    return !(term != nullptr && std::string_view(term) == "dumb");
}

// The baseline's FullPaths as if its scan had walked NEW where it walked OLD: a volume
// mounted elsewhere, a disk image copied to another machine.
void MapBaselineRoots(const Options& o, RecordList& records) {
    char here[4096];
    const std::string current = ::getcwd(here, sizeof here) ? here : "";
    std::vector<std::pair<std::string, std::string>> map;
    for (const auto& [before, after] : o.baselineRoots) {
        // The pairs are resolved once, before the records are walked, by the same function that
        // later makes the scan's roots absolute. Both sides' paths then have the same form and can
        // match by FullPath.
        map.emplace_back(AbsoluteFolder(before, current), AbsoluteFolder(after, current));
    }
    for (AppRecord& record : records) {
        std::string& path = record.Facts.FullPath;
        for (const auto& [before, after] : map) {
            // With the pair /old/ and /new/ the path /old/Foo.app becomes /new/Foo.app; a path
            // under no OLD stays as it is. Stopping at the first match keeps a mapped path from
            // being mapped again by a later pair.
            if (path.starts_with(before)) {
                path = after + path.substr(before.size());
                break;
            }
        }
    }
}

// What a scan left out, one line each: roots in the order given, then folders and bundles by
// path, as workers finish in any order.
void ReportScanProblems(std::vector<ScanProblem> problems, std::ostream& err) {
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) {
        // The order of the groups is the order of the enumerators of kind, so reordering them
        // would reorder the messages.
        if (a.kind != b.kind) return a.kind < b.kind;
        // Two roots compare as equal in both directions, and the stable sort then leaves them in
        // their original order. A plain sort would not promise that.
        return a.kind != ScanProblem::kRoot && a.path < b.path;
    });
    for (const ScanProblem& p : problems) {
        const char* what = p.kind == ScanProblem::kRoot     ? "cannot scan "
                           : p.kind == ScanProblem::kFolder ? "cannot list "
                                                            : "skipped ";
        err << "pivra-scan: " << what << TerminalSafe(p.path) << ": " << TerminalSafe(p.reason)
            << "\n";
    }
}

// --check-updates: asks each app's update feed and fills the update facts. Feeds fail one by
// one; every other fact of the scan stays.
void CheckRecordsForUpdates(const Options& o, RecordList& records, ProgressBar& bar,
                            std::ostream& err) {
    // The three lists run in step: results[i] is applied to records[i] below. The records must
    // therefore not be sorted, added to or removed from until the loop at the end is done.
    const std::vector<UpdateInput> apps = UpdateInputsFor(records, o.roots);
    UpdateCheckOptions options;
    // An empty string stands for an option that was not given.
    options.fetch.caFile = o.caFile.value_or("");
    options.fetch.proxy = o.proxy.value_or("");
    options.fetch.allowPrivateFeeds = o.allowPrivateFeeds;
    options.fetch.cacheFolder = UserCacheFolder();
    options.systemVersion = MacOsProductVersion();
    options.country = AppStoreCountry(CurrentLocaleIdentifier());
    const auto results = CheckForUpdates(apps, options, [&](std::size_t done, std::size_t all) {
        bar.Show(static_cast<int64_t>(done), static_cast<int64_t>(all));
    });
    // The failures below go to the stream the bar was drawn on, so its line is erased first.
    bar.Clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        AppFacts& f = records[i].Facts;
        const UpdateResult& r = results[i];
        // Applied whatever the status, so a failed check goes through here too and is then also
        // named on the error stream.
        ApplyUpdateResult(r, f);
        if (r.status == UpdateStatus::Failed) {
            err << "pivra-scan: update check of " << TerminalSafe(f.FullPath) << " ("
                << f.UpdateSource << "): " << TerminalSafe(r.reason) << "\n";
        }
    }
}

// Takes down the time, machine and settings for the database's description of the scan. It is
// called before the scan, so the time is the start, and after the roots have been filled in and
// made absolute, so the folders are those really walked.
ScanFacts DescribeScan(const Options& o) {
    ScanFacts scan;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = {};
    // The time is UTC, as the closing Z says: 2026-01-02T03:04:05Z is 20 characters and fits the
    // buffer. If the conversion fails the text stays empty.
    if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    scan.ScanTime = text;
    scan.HostName = HostName();
    scan.PivraVersion = PIVRA_VERSION;
    scan.Roots = o.roots;
    scan.ScanExtendedFolders = o.extended;
    scan.ScanLaunchAgents = o.launchAgents;
    scan.LaunchAgentFolders = o.agentDirs;
    return scan;
}

}  // namespace

// Printed after a usage error and placed in the SYNOPSIS of the help. It must start with "usage:
// ", which ManPageFromHelp blanks out and a README test expects. The tests also compare its
// options with the entries under OPTIONS, so an option has to be added in both places.
std::string ScanCommandUsage() {
    return "usage: pivra-scan [--root DIR]... [--extended] [--launch-agents] [--agents-dir "
           "DIR]...\n"
           "                  [--components]\n"
           "                  [--json FILE] [--csv FILE] [--summary-csv FILE] [--sqlite FILE]\n"
           "                  [--html FILE] [--verify]\n"
           "                  [--check-updates [--ca-file FILE] [--proxy URL]\n"
           "                   [--allow-private-feeds]] [--offline]\n"
           "                  [--baseline OLD.json [--changes FILE] [--fail-on-change]\n"
           "                   [--baseline-root OLD=NEW]...] [--quiet] [--help] [--version]\n";
}

// The layout is parsed to make the man page and the completion, so changes must keep it. Option
// text starts after 23 columns: "--summary-csv FILE" ends at column 22 and leaves the one blank
// allowed after an argument. A longer option puts its text on the next line, as
// --allow-private-feeds does. An argument starts with two capitals, as in DIR, URL or OLD=NEW, for
// without them it would be read as description.
std::string ScanCommandHelp() {
    return "NAME\n"
           "    pivra-scan - inventory the .app bundles of a Mac without a window\n\n"
           "SYNOPSIS\n" +
           ScanCommandUsage() +
           "\nDESCRIPTION\n"
           "    Finds every .app bundle under the scan roots, inspects each one on worker\n"
           "    threads exactly as the Pivra window does, sorts the apps by name and writes the\n"
           "    app-list JSON, the app-list CSV and the summary CSV, byte for byte as the\n"
           "    window's exports, and an SQLite database of the scan for fleet tools. With no\n"
           "    output option the JSON goes to standard output.\n\n"
           "OPTIONS\n"
           "    --root DIR         Walk DIR instead of the default roots; repeatable, walked in\n"
           "                       the order given. Default: /Applications/, and with\n"
           "                       --extended also /System/Applications/ and ~/Applications/.\n"
           "                       DIR is made absolute and normal (//, ./, .. and a trailing\n"
           "                       / as written), so FullPath does not depend on the spelling.\n"
           "                       A root that cannot be walked is named on standard error.\n"
           "    --extended         Also walk the system and home application folders.\n"
           "    --launch-agents    Probe launch agents and daemons that refer to each app, and\n"
           "                       add the launch-agent column and key to the outputs.\n"
           "    --agents-dir DIR   Search DIR for launch-agent property lists instead of\n"
           "                       /Library/LaunchAgents, /Library/LaunchDaemons and their\n"
           "                       counterparts in the home folder (repeatable; e.g. on a\n"
           "                       mounted volume). Each app's own folder is always searched.\n"
           "    --components       Look inside each app: its frameworks and libraries, helpers,\n"
           "                       login items, privileged helpers, system and app extensions,\n"
           "                       XPC services, Electron and Chromium versions and its update\n"
           "                       feed. Adds the Components keys to the JSON, their columns and\n"
           "                       the components table to the database, and the component\n"
           "                       changes to --baseline. Only property lists are read.\n"
           "    --verify           Check every app's code signature in full: the code pages of\n"
           "                       every slice, Info.plist, entitlements, the CMS signature,\n"
           "                       the certificate chain up to Apple's root and the sealed\n"
           "                       resources. Adds the SignatureCheck key, column and database\n"
           "                       column (valid, valid-adhoc, modified, broken, untrusted,\n"
           "                       not-signed, not-checked) and, with --baseline, the change\n"
           "                       SignatureCheckChanged when both scans carry it.\n"
           "    --check-updates    Ask each app's own update feed which version is the newest\n"
           "                       (off unless given; nothing is downloaded or installed):\n"
           "                       the Sparkle appcast named by SUFeedURL, electron-updater's\n"
           "                       latest-mac.yml named by Contents/Resources/app-update.yml,\n"
           "                       or the App Store's public lookup by bundle identifier for\n"
           "                       apps from the App Store. Adds the keys and columns\n"
           "                       UpdateStatus (current, available, newer-installed,\n"
           "                       no-source, failed), LatestVersion, UpdateSource (sparkle,\n"
           "                       electron, app-store), UpdateFeedInsecure (plain http)\n"
           "                       and UpdateFailure (why a check failed), and with\n"
           "                       --baseline the change UpdateAvailable when both scans\n"
           "                       carry it. Why a check failed is named on standard\n"
           "                       error too. Answers are kept for an hour in the user's cache\n"
           "                       folder. HTTP and HTTPS only, TLS verified, at most 5\n"
           "                       redirects; 5 seconds to connect, 20 seconds a request\n"
           "                       once sent, 8 MiB an appcast; feeds on loopback or\n"
           "                       local-network addresses fail as \"private address\".\n"
           "                       Proxy: --proxy, else the variables https_proxy,\n"
           "                       http_proxy, all_proxy and no_proxy, else on the Mac the\n"
           "                       system's proxy settings.\n"
           "    --ca-file FILE     Trust the PEM certificates in FILE besides the system's\n"
           "                       (a company proxy that inspects TLS).\n"
           "    --proxy URL        Send every update request through this proxy\n"
           "                       (http://host:port, socks5://host:port), whatever the\n"
           "                       variables or the system's settings say.\n"
           "    --allow-private-feeds\n"
           "                       Also ask feeds on loopback, private, link-local and\n"
           "                       unique-local addresses (a company's own update server).\n"
           "    --offline          Make no network request (the default).\n"
           "    --json FILE        Write the app-list JSON to FILE (- for standard output).\n"
           "    --csv FILE         Write the app-list CSV of all apps to FILE (- for standard\n"
           "                       output).\n"
           "    --summary-csv FILE Write the summary CSV to FILE (- for standard output).\n"
           "    --html FILE        Write a report to FILE (- for standard output) that a browser\n"
           "                       shows on its own: key figures, charts and a table of all\n"
           "                       apps to sort and filter (one HTML file that loads nothing\n"
           "                       else).\n"
           "    --baseline OLD.json\n"
           "                       Compare the scan with an earlier app-list JSON, app by app\n"
           "                       (keyed by FullPath), and report what changed: apps added and\n"
           "                       removed, version, bundle id, signer, signing, notarization,\n"
           "                       sandbox, architecture and, when both scans have them, launch\n"
           "                       agents. Without --changes a table goes to standard output\n"
           "                       (to standard error when another output uses standard output).\n"
           "    --changes FILE     Write the changes to FILE (- for standard output) as a JSON\n"
           "                       array of {Change, FullPath, DisplayName, Before, After}.\n"
           "    --baseline-root OLD=NEW\n"
           "                       Read the baseline's FullPaths below the folder OLD as below\n"
           "                       NEW, for apps that moved with their volume (repeatable).\n"
           "    --fail-on-change   Exit with status 4 when anything changed.\n"
           "    --sqlite FILE      Replace FILE with an SQLite database of the scan: a table apps\n"
           "                       with one row per app and one column per JSON key, and a\n"
           "                       one-row table scan (time, host, version, roots, options).\n"
           "                       Readers such as osquery never see a half-written file.\n"
           "    --quiet            No progress bar on standard error.\n"
           "    --help             Show this help.\n"
           "    --version          Show the version.\n\n"
           "    With no output option (--json, --csv, --summary-csv, --html, --sqlite, --changes)\n"
           "    the JSON goes to standard output. At most one output may be -, and each option\n"
           "    of one value may be given once.\n\n"
           "    Every output path is checked before the scan. Each file is written beside its\n"
           "    target and renamed over it when complete, keeping the old file's mode, owner\n"
           "    and group: a failure or a signal leaves the old file as it was. Apps that\n"
           "    cannot be read are named on standard error with the reason.\n\n"
           "    The change table is coloured on a terminal unless NO_COLOR is set or TERM is\n"
           "    dumb.\n\n"
           "    The interface language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) decides the yes/no\n"
           "    words and the category default stored in the records, as in the window, and\n"
           "    the language of the HTML report.\n\n"
           "EXIT STATUS\n"
           "    0  the outputs were written\n"
           "    1  no .app bundle was found (nothing written)\n"
           "    2  usage error\n"
           "    3  an output could not be written\n"
           "    4  with --fail-on-change: something changed (and every output was written)\n"
           "    129  stopped by SIGHUP\n"
           "    130  stopped by SIGINT (Ctrl-C)\n"
           "    143  stopped by SIGTERM\n\n"
           "    A signal removes the temporary files; every earlier output stays as it was.\n"
           "    A baseline that cannot be read, is not JSON, is not an array of objects or has\n"
           "    a record without FullPath is a usage error (2); then nothing is written.\n\n"
           "EXAMPLES\n"
           "    pivra-scan --root /mnt/macdisk/Applications --json apps.json\n"
           "    pivra-scan --extended --launch-agents --csv - > apps.csv\n"
           "    pivra-scan --json today.json --baseline yesterday.json --changes changes.json\n"
           "    pivra-scan --verify --quiet --csv apps.csv\n"
           "    pivra-scan --check-updates --csv - > updates.csv\n"
           "    pivra-scan --extended --launch-agents --quiet --sqlite /var/db/pivra.sqlite\n";
}

// Returns kExitUsage for bad arguments, a bad baseline or a bad certificate file, kExitWriteFailed
// for an output problem, kExitNoBundles when nothing was found and kExitChanged for
// --fail-on-change. The early returns come before an output file is opened. From the first output
// on, failures are collected in status and the run goes on to its end.
int RunScanCommand(const std::vector<std::string>& args, const ScanCommandIo& io) {
    // The caller may leave either stream null and gets the process's own.
    std::ostream& out = io.out ? *io.out : std::cout;
    std::ostream& err = io.err ? *io.err : std::cerr;
    Options o;
    if (auto error = Parse(args, o)) {
        err << "pivra-scan: " << *error << "\n" << ScanCommandUsage();
        return kExitUsage;
    }
    // Looked at after the whole argument list was parsed, so "--help --bogus" is still a usage
    // error. Help wins when the version is asked for too.
    if (o.help) {
        out << ScanCommandHelp();
        return kExitWritten;
    }
    if (o.version) {
        out << "pivra-scan " << PIVRA_VERSION << "\n";
        return kExitWritten;
    }
    // --changes counts as an output, so a baseline with --changes alone prints no JSON. A baseline
    // with no output option prints the JSON here, which later sends the change table to the error
    // stream.
    if (!o.json && !o.csv && !o.summaryCsv && !o.html && !o.changes && !o.sqlite) o.json = "-";
    // Read before the scan: a bad baseline is a usage error and nothing is written.
    std::optional<Baseline> baseline;
    if (o.baseline) {
        std::string problem;
        baseline = ReadBaselineFile(*o.baseline, problem);
        if (!baseline) {
            err << "pivra-scan: " << TerminalSafe(*o.baseline) << ": " << problem << "\n";
            return kExitUsage;
        }
        // Must come before CompareScans, which matches the two scans by FullPath; unmapped, a
        // moved app would count as one removed and one added.
        MapBaselineRoots(o, baseline->records);
    }
    if (o.caFile && !CheckCaFile(*o.caFile)) {
        err << "pivra-scan: " << TerminalSafe(*o.caFile)
            << ": cannot be read or holds no PEM certificate\n";
        return kExitUsage;
    }
    // A missing folder is found now, not after minutes of scanning.
    if (const auto problems = CheckOutputTargets(AllOutputs(o)); !problems.empty()) {
        // Lists all the problems before giving up, so several wrong paths can be corrected in one
        // go.
        for (const std::string& p : problems) err << "pivra-scan: " << TerminalSafe(p) << "\n";
        return kExitWriteFailed;
    }
    // ScanRoots is asked only when no --root was given, so beside a given root --extended adds no
    // folder to this list.
    if (o.roots.empty()) o.roots = ScanRoots(o.extended, HomeFolder());
    {
        // One spelling per folder, so FullPath and baselines do not depend on how it was typed.
        char here[4096];
        // If the working folder cannot be read, the roots stay as typed. This has to precede
        // DescribeScan, which copies the roots.
        if (::getcwd(here, sizeof here) != nullptr) {
            for (std::string& root : o.roots) root = AbsoluteFolder(root, here);
        }
    }

    auto data = std::make_shared<ScanData>();
    data->WorkerCount = WorkerCountFor(ProcessorCount());
    data->ScanExtendedFolders = o.extended;
    data->ScanLaunchAgents = o.launchAgents;

    ProbeEnvironment env;
    // A caller can pass its own tool runner; without one the system's is made.
    env.tools = io.tools ? io.tools : std::shared_ptr<ToolRunner>(MakeSystemToolRunner());
    env.texts = std::make_shared<UiText>(UiText::ForLanguage(PreferredLanguage()));
    // A pointer into data, not a copy, so data must live as long as env is used. It does: data is
    // declared first and so destroyed last.
    env.scanLaunchAgents = &data->ScanLaunchAgents;
    env.launchAgentFolders = o.agentDirs;
    env.agentCache = std::make_shared<LaunchAgentCache>();
    env.scanComponents = o.components;
    env.verifySignatures = o.verify;

    const ScanFacts scanFacts = DescribeScan(o);
    // Kept as a number too, so that the start time and the UTC offset in the HTML report come from
    // the same instant even if the clock changes during a long scan.
    const std::time_t scanStartTime = std::time(nullptr);
    const std::string scanStart = FormatRecordDate(scanStartTime);
    // A bar redrawn in place makes sense on a terminal alone; in a log file it would pile up as
    // control characters.
    ProgressBar bar(&err, io.errIsTerminal && !o.quiet);
    const int64_t found = RunScanToCompletion(
        data, env, o.roots, [&](int64_t scanned, int64_t all) { bar.Show(scanned, all); });
    bar.Clear();
    // Comes before the test for an empty scan, so a root that could not be walked is named even
    // when it is the reason that nothing was found.
    ReportScanProblems(data->ScanProblems, err);
    // No output has been opened yet, so existing files are left alone.
    if (found == 0) {
        err << "No .app directories were found to scan.\n";
        return kExitNoBundles;
    }
    // As a completed scan in the window: sorted by name, ascending.
    SortResults(data->ScanResults, 0, true);
    // After the sort, because the check matches results to records by position, and before the
    // comparison and the writers, which read the facts it fills in.
    if (o.checkUpdates) CheckRecordsForUpdates(o, data->ScanResults, bar, err);
    const RecordList& records = data->ScanResults;
    const bool agents = o.launchAgents;
    AppListOptions listOptions(agents);
    listOptions.components = o.components;
    listOptions.signatureCheck = o.verify;
    listOptions.updates = o.checkUpdates;

    int status = kExitWritten;
    // Takes the result of an output step, where nullopt means success. A failure is printed and
    // kept in status but does not stop the run, so the remaining outputs are still attempted; a
    // later success does not reset it.
    auto report = [&](const std::optional<std::string>& failure) {
        if (failure) {
            err << "pivra-scan: " << TerminalSafe(*failure) << "\n";
            status = kExitWriteFailed;
        }
    };

    std::optional<ScanComparison> comparison;
    if (baseline) {
        // Both sides carry flags for the optional facts they hold, so a fact that one scan did not
        // collect can be told from one that changed.
        comparison =
            CompareScans({baseline->records, baseline->hasLaunchAgent, baseline->hasComponents,
                          baseline->hasSignatureCheck, baseline->hasUpdateStatus},
                         {records, agents, o.components, o.verify, o.checkUpdates});
        for (const RepeatedPath& r : comparison->repeatedBefore) {
            // The positions count from 0 and the message from 1: positions 0 and 4 are shown as
            // records 1 and 5.
            err << "pivra-scan: " << TerminalSafe(*o.baseline) << ": records " << r.first + 1
                << " and " << r.repeat + 1 << " have the same FullPath "
                << TerminalSafe(r.FullPath) << "; record " << r.first + 1 << " counts\n";
        }
        for (const RepeatedPath& r : comparison->repeatedAfter) {
            err << "pivra-scan: the scan found " << TerminalSafe(r.FullPath)
                << " twice; the first counts\n";
        }
    }

    // Every file is made first and renamed into place only after all were written, so an
    // interruption at any point leaves each old file as it was.
    const std::vector<OutputTarget> targets = FileOutputs(o);
    HtmlReportFacts htmlFacts;
    if (o.html) {
        htmlFacts.HostName = scanFacts.HostName;
        htmlFacts.ScanTime = scanStart;
        htmlFacts.ScanZone = UtcOffsetText(scanStartTime);
        htmlFacts.Roots = o.roots;
        htmlFacts.ScanExtendedFolders = o.extended;
        htmlFacts.options = listOptions;
        htmlFacts.PivraVersion = PIVRA_VERSION;
        htmlFacts.localNow = LocalNow();
    }
    // Picks the writer for an option of FileOutputs. The returned functions hold references to
    // this function's locals, so they must be used before it returns. They must not use the option
    // parameter, which may be gone by the time they run.
    auto writer = [&](const std::string& option) -> std::function<bool(std::ostream&)> {
        if (option == "--json") {
            return [&](std::ostream& s) { return WriteAppListJson(s, records, listOptions); };
        }
        if (option == "--csv") {
            return [&](std::ostream& s) { return WriteAppListCsv(s, records, listOptions); };
        }
        if (option == "--summary-csv") {
            return [&](std::ostream& s) {
                return WriteSummaryCsv(s, CountSummary(records, agents), agents,
                                       CountAddedFacts(records));
            };
        }
        if (option == "--html") {
            return [&](std::ostream& s) { return WriteHtmlReport(s, records, htmlFacts, *env.texts); };
        }
        // What is left is --changes. Parse refuses it without --baseline, so comparison holds a
        // value here; an option added to FileOutputs without its own branch above would end up
        // here as well.
        return [&](std::ostream& s) { return WriteChangesJson(s, comparison->changes); };
    };
    // Runs parallel to targets. A null entry is standard output or a file that has failed, and the
    // later loops pass over it.
    std::vector<std::unique_ptr<OutputFile>> files(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].path == "-") continue;
        files[i] = std::make_unique<OutputFile>();
        if (auto failure = files[i]->Open(targets[i].path)) {
            // A file that cannot be opened is reported and dropped; the others go on.
            report(failure);
            files[i].reset();
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto write = writer(targets[i].option);
        if (targets[i].path == "-") {
            // Cleared so that WithReason reports this write's error and not an older one.
            errno = 0;
            // The flush belongs to the test: buffered text may fail only when it leaves the
            // buffer, for example on a full disk or a closed pipe.
            if (!write(out) || !out.flush()) report(WithReason("cannot write standard output"));
        } else if (files[i] && !write(files[i]->stream())) {
            // The message is taken from the file object, so Fail has to run before the object is
            // released.
            report(files[i]->Fail());
            files[i].reset();
        }
    }
    std::vector<std::string> notes;
    for (auto& file : files) {
        // A separate loop after all the writing. Files that failed are null by now and are not
        // committed, while the good ones still are, even though status already says that something
        // went wrong.
        if (file) report(file->Commit(&notes));
    }
    if (o.sqlite) report(WriteAppListSqlite(*o.sqlite, records, listOptions, scanFacts, &notes));
    // Remarks from committing the files and writing the database. They are printed but leave the
    // exit status unchanged.
    for (const std::string& note : notes) err << "pivra-scan: " << TerminalSafe(note) << "\n";

    // With --changes the differences have already gone to that target, so no table is printed.
    if (comparison && !o.changes) {
        // The table goes to whichever of standard output and error the outputs leave free.
        const bool stdoutTaken =
            o.json == "-" || o.csv == "-" || o.summaryCsv == "-" || o.html == "-";
        std::ostream& table = stdoutTaken ? err : out;
        // The terminal test must follow the stream that was chosen: with the JSON piped from
        // standard output, the table on the error stream may still be coloured.
        const bool colour = ColourWanted(stdoutTaken ? io.errIsTerminal : io.outIsTerminal);
        errno = 0;
        if (!WriteChangesTable(table, comparison->changes, colour) || !table.flush()) {
            report(WithReason("cannot write the change table"));
        }
    }
    // A failed write outranks a change: with both, the status stays kExitWriteFailed, so
    // kExitChanged also tells the caller that the outputs were written.
    if (comparison && o.failOnChange && !comparison->changes.empty() && status == kExitWritten) {
        status = kExitChanged;
    }
    return status;
}

}  // namespace pivra
