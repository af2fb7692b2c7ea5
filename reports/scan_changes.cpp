/*
 * Turns two lists of app records into a sorted list of changes and writes that list as JSON or as
 * a table. CompareScans indexes both lists by FullPath; paths in only one of them become Added or
 * Removed, and pairs go through a ChangeCollector, which appends to the result's vector in no
 * fixed order until the final sort. Facts that only one scan gathered are not compared, because
 * their absence would look like a change. The writers take the finished list: JSON escapes the
 * values, the table passes them through TerminalSafe.
 */
#include "reports/scan_changes.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "reports/app_list_json.h"
#include "scanner/components.h"
#include "text/utf16.h"
#include "text/version_sort.h"

namespace pivra {

// The names appear in both outputs and also sort the changes of one app, so renaming one alters
// files and order. There is no default, so a compiler can warn about a kind left out.
const char* ChangeKindName(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added: return "Added";
        case ChangeKind::Removed: return "Removed";
        case ChangeKind::VersionChanged: return "VersionChanged";
        case ChangeKind::BundleIDChanged: return "BundleIDChanged";
        case ChangeKind::SignerChanged: return "SignerChanged";
        case ChangeKind::BecameUnsigned: return "BecameUnsigned";
        case ChangeKind::BecameSigned: return "BecameSigned";
        case ChangeKind::NotarizationLost: return "NotarizationLost";
        case ChangeKind::NotarizationGained: return "NotarizationGained";
        case ChangeKind::SandboxLost: return "SandboxLost";
        case ChangeKind::SandboxGained: return "SandboxGained";
        case ChangeKind::ArchitectureChanged: return "ArchitectureChanged";
        case ChangeKind::LaunchAgentAdded: return "LaunchAgentAdded";
        case ChangeKind::LaunchAgentRemoved: return "LaunchAgentRemoved";
        case ChangeKind::ComponentAdded: return "ComponentAdded";
        case ChangeKind::ComponentRemoved: return "ComponentRemoved";
        case ChangeKind::ComponentVersionChanged: return "ComponentVersionChanged";
        case ChangeKind::UpdateFeedChanged: return "UpdateFeedChanged";
        case ChangeKind::SignatureCheckChanged: return "SignatureCheckChanged";
        case ChangeKind::UpdateAvailable:
            return "UpdateAvailable";
    }
    // For a value outside the enum; not null, because callers hand the result to strcmp and
    // strlen.
    return "";
}

bool IsSecurityChange(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::SignerChanged:
        case ChangeKind::BecameUnsigned:
        case ChangeKind::NotarizationLost:
        case ChangeKind::SandboxLost:
        case ChangeKind::LaunchAgentAdded:
        case ChangeKind::SignatureCheckChanged:
            return true;
        // A new kind is not a security change until it is listed above. For ComponentAdded and
        // UpdateFeedChanged it depends on the values, so they use the Security mark instead.
        default:
            return false;
    }
}

bool IsSecurityChange(const ScanChange& change) {
    return IsSecurityChange(change.Change) || change.Security;
}

namespace {

// `lower` must already be lower case. Only A to Z are folded, byte by byte and without the locale,
// so letters outside ASCII must match exactly.
bool EqualsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != lower[i]) return false;
    }
    return true;
}

}  // namespace

// An empty text is neither of the two and counts as signed.
bool IsSignedText(std::string_view signatureInfo) {
    return !EqualsLower(signatureInfo, "not signed") &&
           !EqualsLower(signatureInfo, "unsigned or unknown");
}

namespace {

using PathIndex = std::unordered_map<std::string_view, std::size_t>;

// The keys are views into the records, so the list must outlive the index unchanged. emplace keeps
// an existing entry: for the paths A, B, A, A the index holds A at 0 and B at 1, and `repeated`
// gets (A, 0, 2) and (A, 0, 3).
PathIndex IndexByPath(const RecordList& records, std::vector<RepeatedPath>& repeated) {
    PathIndex index;
    index.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& path = records[i].Facts.FullPath;
        const auto [at, inserted] = index.emplace(path, i);
        if (!inserted) repeated.push_back({path, at->second, i});
    }
    return index;
}

std::string FlagText(uint8_t flag) { return flag ? "1" : "0"; }

// "Sparkle 2.5.1", or the name alone without a version.
std::string ComponentText(const Component& c) {
    return c.Version.empty() ? c.Name : c.Name + " " + c.Version;
}

// Components that start code on their own, like launch agents.
bool StartsOnItsOwn(const Component& c) {
    return c.Kind == component_kind::kLoginItem || c.Kind == component_kind::kPrivilegedHelper ||
           c.Kind == component_kind::kSystemExtension;
}

// "https://acme.com/cast.xml, signed"; "no feed, unsigned" without one.
std::string FeedText(const AppFacts& f) {
    return (f.UpdateFeedURL.empty() ? std::string("no feed") : f.UpdateFeedURL) +
           (f.UpdateSigned ? ", signed" : ", unsigned");
}

class ChangeCollector {
  public:
    explicit ChangeCollector(std::vector<ScanChange>& out) : out_(out) {}

    // Takes path and name from its argument and not from now_, so it also serves removed records,
    // which have no newer one.
    void Whole(ChangeKind kind, const AppFacts& facts) {
        out_.push_back({kind, facts.FullPath, facts.DisplayName, {}, {}});
    }

    void Compare(const AppFacts& old, const AppFacts& now, bool agents, bool checks, bool updates) {
        old_ = &old;
        // Set before the first Add, which reads path and name through it.
        now_ = &now;
        if (old.Version != now.Version) Add(ChangeKind::VersionChanged, old.Version, now.Version);
        if (old.BundleID != now.BundleID) {
            Add(ChangeKind::BundleIDChanged, old.BundleID, now.BundleID);
        }
        const bool wasSigned = IsSignedText(old.SignatureInfo);
        const bool isSigned = IsSignedText(now.SignatureInfo);
        // Texts are compared exactly, so "Software Signing" to "software signing" is a new signer.
        // Two different unsigned texts, "Not Signed" and "Unsigned or Unknown", give no change at
        // all.
        if (wasSigned && isSigned && old.SignatureInfo != now.SignatureInfo) {
            Add(ChangeKind::SignerChanged, old.SignatureInfo, now.SignatureInfo);
        } else if (wasSigned != isSigned) {
            Add(isSigned ? ChangeKind::BecameSigned : ChangeKind::BecameUnsigned,
                old.SignatureInfo, now.SignatureInfo);
        }
        Flag(old.IsNotarized, now.IsNotarized, ChangeKind::NotarizationGained,
             ChangeKind::NotarizationLost);
        Flag(old.IsSandboxed, now.IsSandboxed, ChangeKind::SandboxGained, ChangeKind::SandboxLost);
        if (old.Architecture != now.Architecture) {
            Add(ChangeKind::ArchitectureChanged, old.Architecture, now.Architecture);
        }
        if (agents) {
            Flag(old.LaunchAgent, now.LaunchAgent, ChangeKind::LaunchAgentAdded,
                 ChangeKind::LaunchAgentRemoved);
        }
        if (checks && old.SignatureCheck != now.SignatureCheck) {
            Add(ChangeKind::SignatureCheckChanged, old.SignatureCheck, now.SignatureCheck);
        }
        // The latest versions the two checks found: what was current, what is out now; or an
        // update that was waiting and has been overtaken by a newer one.
        if (updates && now.UpdateStatus == "available" &&
            (old.UpdateStatus == "current" ||
             (old.UpdateStatus == "available" &&
              VersionSortKey(now.LatestVersion) > VersionSortKey(old.LatestVersion)))) {
            // Shows the two latest versions, not the installed ones. 2.10 ranks above 2.2 by the
            // sort key, though not as plain text; after a status of "failed" nothing is reported.
            Add(ChangeKind::UpdateAvailable, old.LatestVersion, now.LatestVersion);
        }
    }

    void CompareComponents(const AppFacts& old, const AppFacts& now) {
        old_ = &old;
        now_ = &now;
        // By path; a path listed twice counts once, its first entry.
        std::unordered_map<std::string_view, const Component*> before, after;
        // The maps point into both Components vectors, which must not change meanwhile.
        for (const Component& c : old.Components) before.emplace(c.Path, &c);
        for (const Component& c : now.Components) after.emplace(c.Path, &c);
        for (const Component& c : now.Components) {
            const auto was = before.find(c.Path);
            // Compares addresses: a later entry with the same path is a different object from the
            // one in the map and is passed over.
            if (after.at(c.Path) != &c) continue;
            if (was == before.end()) {
                // The mark is set through the returned reference at once, because the next Add may
                // move the vector's elements.
                Add(ChangeKind::ComponentAdded, {}, ComponentText(c)).Security = StartsOnItsOwn(c);
            } else if (was->second->Version != c.Version) {
                Add(ChangeKind::ComponentVersionChanged, ComponentText(*was->second),
                    ComponentText(c));
            }
        }
        for (const Component& c : old.Components) {
            if (before.at(c.Path) == &c && !after.contains(c.Path)) {
                Add(ChangeKind::ComponentRemoved, ComponentText(c), {});
            }
        }
        const bool oldInsecure = old.UpdateFeedInsecure != 0, nowInsecure = now.UpdateFeedInsecure != 0;
        const bool oldSigned = old.UpdateSigned != 0, nowSigned = now.UpdateSigned != 0;
        // Only the URL and the signing start a change. It is marked when protection is lost: going
        // from https to http while staying signed is enough, but a feed that was insecure before
        // is not marked for staying so.
        if (old.UpdateFeedURL != now.UpdateFeedURL || oldSigned != nowSigned) {
            Add(ChangeKind::UpdateFeedChanged, FeedText(old), FeedText(now)).Security =
                (nowInsecure && !oldInsecure) || (oldSigned && !nowSigned);
        }
    }

  private:
    ScanChange& Add(ChangeKind kind, const std::string& before, const std::string& after) {
        return out_.emplace_back(
            ScanChange{kind, now_->FullPath, now_->DisplayName, before, after});
    }
    void Flag(uint8_t before, uint8_t after, ChangeKind gained, ChangeKind lost) {
        // Any non-zero byte is set, as everywhere else flags are read.
        const bool was = before != 0, is = after != 0;
        if (was != is) Add(is ? gained : lost, FlagText(before), FlagText(after));
    }

    std::vector<ScanChange>& out_;
    const AppFacts* old_ = nullptr;
    const AppFacts* now_ = nullptr;
};

}  // namespace

// Runs over the indexes instead of the lists, so a repeated path is met once, through its first
// entry. An unordered_map has no useful order, which the sort at the end makes up for.
ScanComparison CompareScans(const ScanSide& before, const ScanSide& after) {
    ScanComparison result;
    const PathIndex oldIndex = IndexByPath(before.records, result.repeatedBefore);
    const PathIndex newIndex = IndexByPath(after.records, result.repeatedAfter);
    const bool agents = before.hasLaunchAgent && after.hasLaunchAgent;
    const bool components = before.hasComponents && after.hasComponents;
    const bool checks = before.hasSignatureCheck && after.hasSignatureCheck;
    const bool updates = before.hasUpdateStatus && after.hasUpdateStatus;

    ChangeCollector collect(result.changes);
    for (const auto& [path, i] : newIndex) {
        const AppFacts& now = after.records[i].Facts;
        const auto old = oldIndex.find(path);
        if (old == oldIndex.end()) {
            collect.Whole(ChangeKind::Added, now);
        } else {
            collect.Compare(before.records[old->second].Facts, now, agents, checks, updates);
            if (components) collect.CompareComponents(before.records[old->second].Facts, now);
        }
    }
    for (const auto& [path, i] : oldIndex) {
        if (!newIndex.contains(path)) collect.Whole(ChangeKind::Removed, before.records[i].Facts);
    }
    // Stable: the changes of one app and kind keep the order of its components.
    std::stable_sort(result.changes.begin(), result.changes.end(),
              [](const ScanChange& a, const ScanChange& b) {
                  if (const int c = a.FullPath.compare(b.FullPath); c != 0) return c < 0;
                  // By name and not by enum value: BecameUnsigned comes before VersionChanged,
                  // although the enum lists it later.
                  return std::strcmp(ChangeKindName(a.Change), ChangeKindName(b.Change)) < 0;
              });
    return result;
}

bool WriteChangesJson(std::ostream& out, const std::vector<ScanChange>& changes) {
    std::string text = "[";
    bool first = true;
    for (const ScanChange& c : changes) {
        // The separator goes in front of each object, so none trails the last; with no changes the
        // brackets close as "[]".
        text += first ? "\n" : ",\n";
        first = false;
        text += "  {\"Change\": \"";
        text += ChangeKindName(c.Change);
        text += "\", \"FullPath\": \"" + JsonEscape(c.FullPath);
        text += "\", \"DisplayName\": \"" + JsonEscape(c.DisplayName);
        text += "\", \"Before\": \"" + JsonEscape(c.Before);
        text += "\", \"After\": \"" + JsonEscape(c.After) + "\"}";
    }
    text += first ? "]\n" : "\n]\n";
    out << text;
    // Nothing is flushed here: an error that shows up only when the buffer is written out is for
    // the caller to check.
    return static_cast<bool>(out);
}

std::string TerminalSafe(std::string_view value) {
    // Works on UTF-16 units, because a test on UTF-8 bytes would hit parts of ordinary letters: É
    // is C3 89, and 89 lies between 7F and 9F. The hidden ranges hold no surrogates, so a
    // character made of two units passes whole.
    const std::u16string units = ToUtf16(value);
    std::u16string shown;
    shown.reserve(units.size());
    for (const char16_t u : units) {
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) ||
                             (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        shown += control ? u'?' : u;
    }
    return ToUtf8(shown);
}

namespace {

// Columns line up by code points; wide letters may still shift a row.
std::size_t Width(std::string_view utf8) {
    std::size_t n = 0;
    // Skips continuation bytes, 10xxxxxx: "Ünïcode" has 9 bytes and width 7.
    for (const char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

void Pad(std::string& line, std::string_view cell, std::size_t width) {
    line += cell;
    // The test comes first because the unsigned difference would wrap for a cell wider than its
    // column.
    line.append(width > Width(cell) ? width - Width(cell) : 0, ' ');
    line += "  ";
}

}  // namespace

// The first loop cleans the texts and measures them, the second pads them, since a column's width
// is known only after the last row.
bool WriteChangesTable(std::ostream& out, const std::vector<ScanChange>& changes, bool highlight) {
    // A very long name or value widens only its own row, not the whole table.
    constexpr std::size_t kMaxColumn = 40;
    struct Row {
        ChangeKind kind;
        std::string name, values, path;
        bool security = false;
    };
    std::vector<Row> rows;
    rows.reserve(changes.size());
    std::size_t kindWidth = 0, nameWidth = 0, valueWidth = 0;
    for (const ScanChange& c : changes) {
        Row row{c.Change, TerminalSafe(c.DisplayName), {}, TerminalSafe(c.FullPath),
                IsSecurityChange(c)};
        // Added and Removed have no values; if the list holds nothing else, valueWidth stays 0 and
        // the column is left out.
        if (c.Change != ChangeKind::Added && c.Change != ChangeKind::Removed) {
            row.values = TerminalSafe(c.Before) + " -> " + TerminalSafe(c.After);
        }
        kindWidth = std::max(kindWidth, std::strlen(ChangeKindName(c.Change)));
        nameWidth = std::max(nameWidth, std::min(Width(row.name), kMaxColumn));
        valueWidth = std::max(valueWidth, std::min(Width(row.values), kMaxColumn));
        rows.push_back(std::move(row));
    }
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        Pad(line, ChangeKindName(row.kind), kindWidth);
        Pad(line, row.name, nameWidth);
        if (valueWidth > 0) Pad(line, row.values, valueWidth);
        line += row.path;
        // The colour goes around the finished line; added earlier, its escapes would be shown as
        // "?" or counted in the width.
        if (highlight && row.security) line = "\033[1;31m" + line + "\033[0m";
        text += line + "\n";
    }
    if (changes.empty()) {
        text += "No changes.\n";
    } else {
        text += std::to_string(changes.size()) + (changes.size() == 1 ? " change\n" : " changes\n");
    }
    out << text;
    return static_cast<bool>(out);
}

}  // namespace pivra
