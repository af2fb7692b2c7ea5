#include "cli/scan_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/host.h"
#include "platform/locale.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/baseline.h"
#include "reports/scan_changes.h"
#include "reports/app_list_sqlite.h"
#include "reports/summary.h"
#include "scanner/bundle_facts.h"
#include "scanner/discovery.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_data.h"
#include "scanner/scan_engine.h"
#include "views/sort.h"

namespace pivra {

namespace {

struct Options {
    std::vector<std::string> roots;
    bool extended = false;
    bool launchAgents = false;
    bool verify = false;
    std::vector<std::string> agentDirs;
    std::optional<std::string> json, csv, summaryCsv;
    std::optional<std::string> baseline, changes;
    bool failOnChange = false;
    std::optional<std::string> sqlite;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

std::string AsFolder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Parses the arguments; on a usage error returns the message.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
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
        auto flag = [&](bool& into) -> std::optional<std::string> {
            if (inlineValue) return "option " + arg + " takes no value";
            into = true;
            return std::nullopt;
        };
        std::optional<std::string> error;
        std::string v;
        if (arg == "--root") {
            if (!(error = value(v))) o.roots.push_back(AsFolder(v));
        } else if (arg == "--agents-dir") {
            if (!(error = value(v))) o.agentDirs.push_back(AsFolder(v));
        } else if (arg == "--json") {
            if (!(error = value(v))) o.json = v;
        } else if (arg == "--csv") {
            if (!(error = value(v))) o.csv = v;
        } else if (arg == "--summary-csv") {
            if (!(error = value(v))) o.summaryCsv = v;
        } else if (arg == "--baseline") {
            if (!(error = value(v))) o.baseline = v;
        } else if (arg == "--changes") {
            if (!(error = value(v))) o.changes = v;
        } else if (arg == "--fail-on-change") {
            error = flag(o.failOnChange);
        } else if (arg == "--sqlite") {
            if (!(error = value(v))) {
                // A database is built in a file beside its target, so it has no stream form.
                if (v == "-") error = "option --sqlite needs a file name, not -";
                o.sqlite = v;
            }
        } else if (arg == "--extended") {
            error = flag(o.extended);
        } else if (arg == "--launch-agents") {
            error = flag(o.launchAgents);
        } else if (arg == "--verify") {
            error = flag(o.verify);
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
    if (!o.baseline && (o.changes || o.failOnChange)) {
        return std::string("option ") + (o.changes ? "--changes" : "--fail-on-change") +
               " needs --baseline";
    }
    if (o.changes == "-" && (o.json == "-" || o.csv == "-" || o.summaryCsv == "-")) {
        return "--changes - and another output cannot share standard output";
    }
    return std::nullopt;
}

class ProgressBar {
public:
    ProgressBar(std::ostream* err, bool enabled) : err_(err), enabled_(enabled) {}
    void Show(int64_t scanned, int64_t found) {
        if (!enabled_ || found <= 0) return;
        const int64_t percent = ProgressPercent(scanned, found);
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(percent * kWidth / 100);
        *err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
              << scanned << "/" << found << " " << percent << "%" << std::flush;
        drawn_ = true;
    }
    void Clear() {
        if (drawn_) *err_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }

private:
    std::ostream* err_;
    bool enabled_;
    bool drawn_ = false;
};

// Writes one output; "-" is standard output. On failure returns the reason.
template <typename Writer>
std::optional<std::string> WriteOutput(const std::string& target, std::ostream& stdoutStream,
                                       Writer write) {
    if (target == "-") {
        if (!write(stdoutStream) || !stdoutStream.flush()) return "cannot write standard output";
        return std::nullopt;
    }
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot create " + target + ": " + std::strerror(errno);
    // A cut-off file is worse than none: on failure the file goes, but only while it is still
    // the regular file opened here (a device such as /dev/full, or a file put in its place,
    // stays).
    struct stat made {};
    const bool regular = ::stat(target.c_str(), &made) == 0 && S_ISREG(made.st_mode);
    auto fail = [&](std::string message) {
        struct stat now {};
        if (regular && ::stat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
            ::unlink(target.c_str());
        }
        return std::optional<std::string>(std::move(message));
    };
    if (!write(file)) {
        file.close();
        return fail("cannot write " + target);
    }
    file.close();
    if (file.fail()) return fail("cannot write " + target + ": " + std::strerror(errno));
    return std::nullopt;
}

// Compares the scan with the baseline and writes the changes: to --changes as JSON, else as
// a table on whichever of standard output and error the other outputs leave free. Returns
// the number of changes, or nothing when they could not be written.
std::optional<std::size_t> ReportChanges(const Options& o, const Baseline& baseline,
                                         const RecordList& records, bool agents,
                                         const ScanCommandIo& io, std::ostream& out,
                                         std::ostream& err) {
    const ScanComparison result =
        CompareScans({baseline.records, baseline.hasLaunchAgent, baseline.hasSignatureCheck},
                     {records, agents, o.verify});
    for (const RepeatedPath& r : result.repeatedBefore) {
        err << "pivra-scan: " << TerminalSafe(*o.baseline) << ": records " << r.first + 1
            << " and " << r.repeat + 1 << " have the same FullPath " << TerminalSafe(r.FullPath)
            << "; record " << r.first + 1 << " counts\n";
    }
    for (const RepeatedPath& r : result.repeatedAfter) {
        err << "pivra-scan: the scan found " << TerminalSafe(r.FullPath)
            << " twice; the first counts\n";
    }
    std::optional<std::string> failure;
    if (o.changes) {
        failure = WriteOutput(*o.changes, out, [&](std::ostream& s) {
            return WriteChangesJson(s, result.changes);
        });
    } else {
        const bool stdoutTaken = o.json == "-" || o.csv == "-" || o.summaryCsv == "-";
        std::ostream& table = stdoutTaken ? err : out;
        const bool colour = stdoutTaken ? io.errIsTerminal : io.outIsTerminal;
        if (!WriteChangesTable(table, result.changes, colour) || !table.flush()) {
            failure = "cannot write the change table";
        }
    }
    if (failure) {
        err << "pivra-scan: " << *failure << "\n";
        return std::nullopt;
    }
    return result.changes.size();
}

ScanFacts DescribeScan(const Options& o) {
    ScanFacts scan;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = {};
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

std::string ScanCommandUsage() {
    return "usage: pivra-scan [--root DIR]... [--extended] [--launch-agents] [--agents-dir DIR]...\n"
           "                  [--json FILE] [--csv FILE] [--summary-csv FILE] [--sqlite FILE]\n"
           "                  [--baseline OLD.json [--changes FILE] [--fail-on-change]]\n"
           "                  [--verify]\n"
           "                  [--quiet] [--help] [--version]\n";
}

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
           "    --extended         Also walk the system and home application folders.\n"
           "    --launch-agents    Probe launch agents and daemons that refer to each app, and\n"
           "                       add the launch-agent column and key to the outputs.\n"
           "    --agents-dir DIR   Search DIR for launch-agent property lists instead of\n"
           "                       /Library/LaunchAgents, /Library/LaunchDaemons and their\n"
           "                       counterparts in the home folder (repeatable; e.g. on a\n"
           "                       mounted volume). Each app's own folder is always searched.\n"
           "    --verify           Check every app's code signature in full: the code pages of\n"
           "                       every slice, Info.plist, entitlements, the CMS signature,\n"
           "                       the certificate chain up to Apple's root and the sealed\n"
           "                       resources. Adds the SignatureCheck key, column and database\n"
           "                       column (valid, valid-adhoc, modified, broken, untrusted,\n"
           "                       not-signed, not-checked) and, with --baseline, the change\n"
           "                       SignatureCheckChanged when both scans carry it.\n"
           "    --json FILE        Write the app-list JSON to FILE (- for standard output).\n"
           "    --csv FILE         Write the app-list CSV of all apps to FILE.\n"
           "    --summary-csv FILE Write the summary CSV to FILE.\n"
           "    --baseline OLD.json\n"
           "                       Compare the scan with an earlier app-list JSON, app by app\n"
           "                       (keyed by FullPath), and report what changed: apps added and\n"
           "                       removed, version, bundle id, signer, signing, notarization,\n"
           "                       sandbox, architecture and, when both scans have them, launch\n"
           "                       agents. Without --changes a table goes to standard output\n"
           "                       (to standard error when another output uses standard output).\n"
           "    --changes FILE     Write the changes to FILE (- for standard output) as a JSON\n"
           "                       array of {Change, FullPath, DisplayName, Before, After}.\n"
           "    --fail-on-change   Exit with status 4 when anything changed.\n"
           "    --sqlite FILE      Replace FILE with an SQLite database of the scan: a table apps\n"
           "                       with one row per app and one column per JSON key, and a\n"
           "                       one-row table scan (time, host, version, roots, options).\n"
           "                       Readers such as osquery never see a half-written file.\n"
           "    --quiet            No progress bar on standard error.\n"
           "    --help             Show this help.\n"
           "    --version          Show the version.\n\n"
           "    With no output option (--json, --csv, --summary-csv, --sqlite, --changes) the\n"
           "    JSON goes to standard output.\n\n"
           "    The interface language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) decides the yes/no\n"
           "    words and the category default stored in the records, as in the window.\n\n"
           "EXIT STATUS\n"
           "    0  the outputs were written\n"
           "    1  no .app bundle was found (nothing written)\n"
           "    2  usage error\n"
           "    3  an output could not be written\n"
           "    4  with --fail-on-change: something changed (and every output was written)\n"
           "    2 is also the status for a baseline that cannot be read, is not JSON, is not an\n"
           "    array of objects or has a record without FullPath; then nothing is written.\n\n"
           "EXAMPLES\n"
           "    pivra-scan --root /mnt/macdisk/Applications --json apps.json\n"
           "    pivra-scan --extended --launch-agents --csv - > apps.csv\n"
           "    pivra-scan --json today.json --baseline yesterday.json --changes changes.json\n"
           "    pivra-scan --verify --quiet --csv apps.csv\n"
           "    pivra-scan --extended --launch-agents --quiet --sqlite /var/db/pivra.sqlite\n";
}

int RunScanCommand(const std::vector<std::string>& args, const ScanCommandIo& io) {
    std::ostream& out = io.out ? *io.out : std::cout;
    std::ostream& err = io.err ? *io.err : std::cerr;
    Options o;
    if (auto error = Parse(args, o)) {
        err << "pivra-scan: " << *error << "\n" << ScanCommandUsage();
        return kExitUsage;
    }
    if (o.help) {
        out << ScanCommandHelp();
        return kExitWritten;
    }
    if (o.version) {
        out << "pivra-scan " << PIVRA_VERSION << "\n";
        return kExitWritten;
    }
    if (!o.json && !o.csv && !o.summaryCsv && !o.changes && !o.sqlite) o.json = "-";
    // Read before the scan: a bad baseline is a usage error and nothing is written.
    std::optional<Baseline> baseline;
    if (o.baseline) {
        std::string problem;
        baseline = ReadBaselineFile(*o.baseline, problem);
        if (!baseline) {
            err << "pivra-scan: " << TerminalSafe(*o.baseline) << ": " << problem << "\n";
            return kExitUsage;
        }
    }
    if (o.roots.empty()) o.roots = ScanRoots(o.extended, HomeFolder());

    auto data = std::make_shared<ScanData>();
    data->WorkerCount = WorkerCountFor(ProcessorCount());
    data->ScanExtendedFolders = o.extended;
    data->ScanLaunchAgents = o.launchAgents;

    ProbeEnvironment env;
    env.tools = io.tools ? io.tools : std::shared_ptr<ToolRunner>(MakeSystemToolRunner());
    env.texts = std::make_shared<UiText>(UiText::ForLanguage(PreferredLanguage()));
    env.scanLaunchAgents = &data->ScanLaunchAgents;
    env.launchAgentFolders = o.agentDirs;
    env.agentCache = std::make_shared<LaunchAgentCache>();
    env.verifySignatures = o.verify;

    const ScanFacts scanFacts = DescribeScan(o);
    ProgressBar bar(&err, io.errIsTerminal && !o.quiet);
    const int64_t found = RunScanToCompletion(
        data, env, o.roots, [&](int64_t scanned, int64_t all) { bar.Show(scanned, all); });
    bar.Clear();
    if (found == 0) {
        err << "No .app directories were found to scan.\n";
        return kExitNoBundles;
    }
    // As a completed scan in the window: sorted by name, ascending.
    SortResults(data->ScanResults, 0, true);
    const RecordList& records = data->ScanResults;
    const bool agents = o.launchAgents;
    AppListOptions listOptions(agents);
    listOptions.signatureCheck = o.verify;

    int status = kExitWritten;
    auto report = [&](const std::optional<std::string>& failure) {
        if (failure) {
            err << "pivra-scan: " << *failure << "\n";
            status = kExitWriteFailed;
        }
    };
    if (o.json) {
        report(WriteOutput(*o.json, out, [&](std::ostream& s) {
            return WriteAppListJson(s, records, listOptions);
        }));
    }
    if (o.csv) {
        report(WriteOutput(*o.csv, out, [&](std::ostream& s) {
            return WriteAppListCsv(s, records, listOptions);
        }));
    }
    if (o.summaryCsv) {
        report(WriteOutput(*o.summaryCsv, out, [&](std::ostream& s) {
            return WriteSummaryCsv(s, CountSummary(records, agents), agents);
        }));
    }
    if (o.sqlite) report(WriteAppListSqlite(*o.sqlite, records, listOptions, scanFacts));
    if (baseline) {
        const auto changes = ReportChanges(o, *baseline, records, agents, io, out, err);
        if (!changes) {
            status = kExitWriteFailed;
        } else if (o.failOnChange && *changes > 0 && status == kExitWritten) {
            status = kExitChanged;
        }
    }
    return status;
}

}  // namespace pivra
