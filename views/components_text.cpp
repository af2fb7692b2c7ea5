/*
 * Turns an app's AppFacts into the tab's strings, either as a table of cells or as aligned plain
 * text. Both forms pass the bundle's strings through Shown and translate kinds with KindText. The
 * summary is not built separately but cut out of the full text, so its label and line layout have
 * to stay in step with BuildComponentsText. Nothing is kept between calls.
 */
#include "views/components_text.h"

#include <algorithm>
#include <string_view>

#include "scanner/components.h"
#include "text/format.h"
#include "text/more_text.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// A name longer than this widens only its own line.
constexpr std::size_t kMaxColumn = 32;

std::string Shown(std::string_view untrusted) {
    std::u16string units = ToUtf16(untrusted);
    for (char16_t& u : units) {
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
                             (u >= 0x2066 && u <= 0x2069);
        if (control) u = u'?';
    }
    return ToUtf8(units);
}

// Characters as the eye counts them: code points.
std::size_t Width(std::string_view utf8) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "ü", two bytes long, counts
    // as 1.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// Both callers compare the result with kCount before asking MoreTextFor for a text, and fall back
// to the raw kind passed through Shown.
MoreText KindText(const std::string& kind) {
    namespace k = component_kind;
    constexpr std::pair<const char*, MoreText> kKinds[] = {
        {k::kFramework, MoreText::kComponentsKindFramework},
        {k::kLibrary, MoreText::kComponentsKindLibrary},
        {k::kHelperApp, MoreText::kComponentsKindHelperApp},
        {k::kLoginItem, MoreText::kComponentsKindLoginItem},
        {k::kPrivilegedHelper, MoreText::kComponentsKindPrivilegedHelper},
        {k::kSystemExtension, MoreText::kComponentsKindSystemExtension},
        {k::kXpcService, MoreText::kComponentsKindXpcService},
        {k::kAppExtension, MoreText::kComponentsKindAppExtension},
    };
    for (const auto& [name, text] : kKinds) {
        if (kind == name) return text;
    }
    return MoreText::kCount;  // an unknown kind (from a newer baseline) is shown as it is
}

}  // namespace

ComponentsTable BuildComponentsTable(const AppFacts& f, bool german) {
    ComponentsTable table;
    table.titles =
        german ? std::array<std::string, 5>{"Art", "Name", "Version", "Kennung", "Pfad"}
               : std::array<std::string, 5>{"Kind", "Name", "Version", "Identifier", "Path"};
    // The titles are already set here, so an app that was not scanned gives a titled table without
    // rows, which makes AddComponentsTab leave out the list.
    if (!f.ComponentsScanned) return table;
    for (const Component& c : f.Components) {
        const MoreText kind = KindText(c.Kind);
        std::string id = Shown(c.Identifier);
        if (!c.ExtensionPoint.empty()) id += " (" + Shown(c.ExtensionPoint) + ")";
        table.rows.push_back(
            {kind == MoreText::kCount ? Shown(c.Kind) : std::string(MoreTextFor(kind, german)),
             Shown(c.Name), Shown(c.Version), std::move(id), Shown(c.Path)});
    }
    return table;
}

std::string BuildComponentsSummaryText(const AppFacts& f, bool german) {
    const std::string text = BuildComponentsText(f, german);
    // Without components the full text already ends with the line saying so, and there is nothing
    // to cut.
    if (f.Components.empty()) return text;
    // The component lines follow the line with the count.
    const std::size_t count =
        text.find('\n', text.rfind(MoreTextFor(MoreText::kComponentsInside, german)));
    // Cuts before the newline, so the summary ends with the count itself. npos comes up when
    // components are present but ComponentsScanned is false: the text is then empty and is
    // returned as it is.
    return count == std::string::npos ? text : text.substr(0, count);
}

std::string ComponentsTabTitle(bool german) {
    return MoreTextFor(MoreText::kComponentsTab, german);
}

std::string BuildComponentsText(const AppFacts& f, bool german) {
    if (!f.ComponentsScanned) return {};
    auto text = [german](MoreText id) { return std::string(MoreTextFor(id, german)); };
    const std::string none = text(MoreText::kComponentsNone);

    std::string out = text(MoreText::kComponentsElectron) +
                      (f.ElectronVersion.empty() ? none : Shown(f.ElectronVersion)) + "\n";
    // Unlike the Electron line, which says "None", this line is dropped when the version is empty.
    if (!f.ChromiumVersion.empty()) {
        out += text(MoreText::kComponentsChromium) + Shown(f.ChromiumVersion) + "\n";
    }
    // Null when no updater is found, hence the test before its name and version are read.
    const Component* updater = UpdaterFramework(f);
    out +=
        text(MoreText::kComponentsUpdater) +
        (updater ? Shown(updater->Name + (updater->Version.empty() ? "" : " " + updater->Version))
                 : text(MoreText::kComponentsFeedNone)) +  // "Keiner", as for the feed
        "\n";
    // The connection line makes sense only with a feed, so it is written only in the other branch.
    if (f.UpdateFeedURL.empty()) {
        out += text(MoreText::kComponentsFeed) + text(MoreText::kComponentsFeedNone) + "\n";
    } else {
        out += text(MoreText::kComponentsFeed) + Shown(f.UpdateFeedURL) + "\n";
        out += text(MoreText::kComponentsFeedSecurity) +
               text(f.UpdateFeedInsecure ? MoreText::kComponentsFeedPlain
                                         : MoreText::kComponentsFeedEncrypted) +
               "\n";
    }
    out += text(MoreText::kComponentsUpdatesSigned) + YesNoText(f.UpdateSigned, german) + "\n";

    if (f.Components.empty()) {
        return out + text(MoreText::kComponentsInside) + text(MoreText::kComponentsNothingInside);
    }
    out += text(MoreText::kComponentsInside) + std::to_string(f.Components.size());
    // Reaching the limit exactly also adds the note, because a full list cannot tell whether more
    // was left out.
    if (f.Components.size() >= kMaxComponents) out += " - " + text(MoreText::kComponentsAtMost);
    // Ends the count line. Each component line then brings its own leading newline, which leaves
    // one blank line in between and no newline at the end.
    out += "\n";

    struct Line {
        std::string kind, name, version, id;
    };
    // Collected first and written in a second pass, since padding needs the widest cell of each
    // column.
    std::vector<Line> lines;
    std::size_t kindWidth = 0, nameWidth = 0, versionWidth = 0;
    for (const Component& c : f.Components) {
        const MoreText kind = KindText(c.Kind);
        Line line{kind == MoreText::kCount ? Shown(c.Kind) : text(kind), Shown(c.Name),
                  Shown(c.Version), Shown(c.Identifier)};
        if (!c.ExtensionPoint.empty()) line.id += " (" + Shown(c.ExtensionPoint) + ")";
        kindWidth = std::max(kindWidth, Width(line.kind));
        // Capped per name: a 40 character name sets the column to 32 and pushes only its own
        // version and identifier to the right.
        nameWidth = std::max(nameWidth, std::min(Width(line.name), kMaxColumn));
        versionWidth = std::max(versionWidth, std::min(Width(line.version), kMaxColumn));
        lines.push_back(std::move(line));
    }
    auto pad = [](std::string& row, const std::string& cell, std::size_t width) {
        row += cell;
        // The comparison guards the unsigned subtraction, which would wrap to a huge count for a
        // cell wider than its column.
        row.append(width > Width(cell) ? width - Width(cell) : 0, ' ');
        row += "  ";
    };
    for (const Line& line : lines) {
        std::string row;
        pad(row, line.kind, kindWidth);
        pad(row, line.name, nameWidth);
        pad(row, line.version, versionWidth);
        // The identifier is last and gets no padding. When it is empty, the padding of the cells
        // before it would trail, so the loop below strips it.
        row += line.id;
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += "\n" + row;
    }
    return out;
}

}  // namespace pivra
