#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/app_record.h"

// What changed between two scans of the same Mac, record by record, keyed by FullPath.
namespace pivra {

enum class ChangeKind {
    Added,
    Removed,
    VersionChanged,
    BundleIDChanged,
    SignerChanged,
    BecameUnsigned,
    BecameSigned,
    NotarizationLost,
    NotarizationGained,
    SandboxLost,
    SandboxGained,
    ArchitectureChanged,
    LaunchAgentAdded,
    LaunchAgentRemoved,
    // --components, when both scans carry them.
    ComponentAdded,
    ComponentRemoved,
    ComponentVersionChanged,
    UpdateFeedChanged,
    SignatureCheckChanged,  // both scans ran with --verify
    UpdateAvailable,        // both ran --check-updates: "current" then, "available" now, or
                            // "available" both times with a higher LatestVersion now
};

// The kind's name as written in the changes file ("VersionChanged").
const char* ChangeKindName(ChangeKind kind);

// Kinds that weaken an app's protection or start something at log-in; the table on a
// terminal makes them stand out.
bool IsSecurityChange(ChangeKind kind);

// Signed unless the signature text, lower-cased, is one of the two texts the signature
// probe stores when it finds no signer.
bool IsSignedText(std::string_view signatureInfo);

struct ScanChange {
    ChangeKind Change = ChangeKind::Added;
    std::string FullPath;
    std::string DisplayName;  // the newer record's, or the removed one's
    std::string Before;       // the compared values as text; empty for Added and Removed
    std::string After;
    // Weakens the app although its kind alone does not say so: an update feed that became
    // http:// or unsigned, a login item, privileged helper or system extension added.
    bool Security = false;
};

// IsSecurityChange of the kind, or the change's own Security mark.
bool IsSecurityChange(const ScanChange& change);

// One list of a comparison: its records and whether they carry the launch-agent fact.
struct ScanSide {
    const RecordList& records;
    bool hasLaunchAgent = false;
    bool hasComponents = false;
    bool hasSignatureCheck = false;
    bool hasUpdateStatus = false;
};

// A record whose FullPath an earlier record of the same list already has; the earlier one
// counts. Indexes are positions in the list.
struct RepeatedPath {
    std::string FullPath;
    std::size_t first = 0;
    std::size_t repeat = 0;
};

struct ScanComparison {
    std::vector<ScanChange> changes;  // sorted by FullPath, then by the kind's name
    std::vector<RepeatedPath> repeatedBefore;
    std::vector<RepeatedPath> repeatedAfter;
};

// Compares `after` with `before`. Launch agents and components are compared only when both
// sides carry them. Components are matched by their path inside the app.
ScanComparison CompareScans(const ScanSide& before, const ScanSide& after);

// A JSON array, one object per line: Change, FullPath, DisplayName, Before, After.
// UTF-8 without a byte-order mark. False if the stream failed.
bool WriteChangesJson(std::ostream& out, const std::vector<ScanChange>& changes);

// The text with control characters, terminal escapes and direction overrides shown as "?"
// (and bad UTF-8 as U+FFFD): bundle names and paths are untrusted, terminals are not.
std::string TerminalSafe(std::string_view value);

// A table for people: one line per change and a count. `highlight` adds terminal colours
// for the security kinds. Control characters in the values are shown as "?".
bool WriteChangesTable(std::ostream& out, const std::vector<ScanChange>& changes, bool highlight);

}  // namespace pivra
