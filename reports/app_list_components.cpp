/*
 * Turns an app's component facts into JSON keys for the app-list file and into columns and row
 * values for its SQLite tables. One array of scalars drives both the JSON keys and the added app
 * columns, so an entry there shows up in both. The components table has no such shared source: its
 * column list and its row values are two separate lists that must keep the same order.
 */
#include "reports/app_list_components.h"

#include <array>

#include "reports/app_list_json.h"

namespace pivra {

namespace {

// Each entry sets one of the two member pointers, and which one is set picks the output type. The
// array order is the output order.
constexpr std::array<ComponentScalar, 5> kScalars = {{
    {"ElectronVersion", &AppFacts::ElectronVersion, nullptr},
    {"ChromiumVersion", &AppFacts::ChromiumVersion, nullptr},
    {"UpdateFeedURL", &AppFacts::UpdateFeedURL, nullptr},
    {"UpdateFeedInsecure", nullptr, &AppFacts::UpdateFeedInsecure},
    {"UpdateSigned", nullptr, &AppFacts::UpdateSigned},
}};

std::string Quoted(std::string_view text) {
    return '"' + JsonEscape(text) + '"';
}

}  // namespace

std::span<const ComponentScalar> ComponentScalars() {
    return kScalars;
}

std::vector<std::pair<const char*, std::string>> ComponentJsonKeys(const AppFacts& facts) {
    std::vector<std::pair<const char*, std::string>> keys;
    for (const ComponentScalar& s : kScalars) {
        // Without a text pointer the flag is used, and a non-zero value prints as 1.
        keys.emplace_back(
            s.key, s.text ? Quoted(facts.*s.text) : std::to_string(facts.*s.flag != 0 ? 1 : 0));
    }
    std::string list = "[";
    for (std::size_t i = 0; i < facts.Components.size(); ++i) {
        const Component& c = facts.Components[i];
        // The separator goes before each object, so no comma trails the last one. An empty list
        // skips the loop and closes as "[]" on one line.
        list += i == 0 ? "\n" : ",\n";
        list += "      {\"Kind\": " + Quoted(c.Kind) + ", \"Name\": " + Quoted(c.Name) +
                ", \"Identifier\": " + Quoted(c.Identifier) +
                ", \"Version\": " + Quoted(c.Version) + ", \"Path\": " + Quoted(c.Path) +
                ", \"ExtensionPoint\": " + Quoted(c.ExtensionPoint) + "}";
    }
    list += facts.Components.empty() ? "]" : "\n    ]";
    keys.emplace_back("Components", std::move(list));
    return keys;
}

std::vector<std::pair<std::string, std::string>> ComponentAppColumns() {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const ComponentScalar& s : kScalars) {
        columns.emplace_back(s.key, s.text ? "TEXT" : "INTEGER");
    }
    columns.emplace_back("ElectronVersionKey", "TEXT");
    columns.emplace_back("ChromiumVersionKey", "TEXT");
    return columns;
}

std::vector<std::pair<std::string, std::string>> ComponentTableColumns() {
    return {{"AppPath", "TEXT"},    {"Kind", "TEXT"},          {"Name", "TEXT"},
            {"Identifier", "TEXT"}, {"Version", "TEXT"},       {"VersionKey", "TEXT"},
            {"Path", "TEXT"},       {"ExtensionPoint", "TEXT"}};
}

std::vector<std::string> ComponentTableIndexes() {
    return {"CREATE INDEX components_app ON components (AppPath)",
            "CREATE INDEX components_name ON components (Name)"};
}

// VersionKey is the one derived value: "9.4.0" becomes "000009.000004.000000".
std::vector<std::string> ComponentRow(const AppFacts& app, const Component& c) {
    return {app.FullPath, c.Kind,          c.Name,
            c.Identifier, c.Version,       VersionSortKey(c.Version),
            c.Path,       c.ExtensionPoint};
}

}  // namespace pivra
