#include "cli/scan_command.h"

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
    std::vector<std::string> agentDirs;
    std::optional<std::string> json, csv, summaryCsv;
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
    if (!write(file)) return "cannot write " + target;
    file.close();
    if (file.fail()) return "cannot write " + target + ": " + std::strerror(errno);
    return std::nullopt;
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
           "    --json FILE        Write the app-list JSON to FILE (- for standard output).\n"
           "    --csv FILE         Write the app-list CSV of all apps to FILE.\n"
           "    --summary-csv FILE Write the summary CSV to FILE.\n"
           "    --sqlite FILE      Replace FILE with an SQLite database of the scan: a table apps\n"
           "                       with one row per app and one column per JSON key, and a\n"
           "                       one-row table scan (time, host, version, roots, options).\n"
           "                       Readers such as osquery never see a half-written file.\n"
           "    --quiet            No progress bar on standard error.\n"
           "    --help             Show this help.\n"
           "    --version          Show the version.\n\n"
           "    The interface language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) decides the yes/no\n"
           "    words and the category default stored in the records, as in the window.\n\n"
           "EXIT STATUS\n"
           "    0  the outputs were written\n"
           "    1  no .app bundle was found (nothing written)\n"
           "    2  usage error\n"
           "    3  an output could not be written\n\n"
           "EXAMPLES\n"
           "    pivra-scan --root /mnt/macdisk/Applications --json apps.json\n"
           "    pivra-scan --extended --launch-agents --csv - > apps.csv\n"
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
    if (!o.json && !o.csv && !o.summaryCsv && !o.sqlite) o.json = "-";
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

    int status = kExitWritten;
    auto report = [&](const std::optional<std::string>& failure) {
        if (failure) {
            err << "pivra-scan: " << *failure << "\n";
            status = kExitWriteFailed;
        }
    };
    if (o.json) {
        report(WriteOutput(*o.json, out, [&](std::ostream& s) {
            return WriteAppListJson(s, records, agents);
        }));
    }
    if (o.csv) {
        report(WriteOutput(*o.csv, out, [&](std::ostream& s) {
            return WriteAppListCsv(s, records, agents);
        }));
    }
    if (o.summaryCsv) {
        report(WriteOutput(*o.summaryCsv, out, [&](std::ostream& s) {
            return WriteSummaryCsv(s, CountSummary(records, agents), agents);
        }));
    }
    if (o.sqlite) report(WriteAppListSqlite(*o.sqlite, records, agents, scanFacts));
    return status;
}

}  // namespace pivra
