#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A strict RFC 4180 reader for the app-list CSV (line feeds end records), shared by the
// hostile-tree test and the CSV fuzz target.
namespace pivra::testing {

struct CsvField {
    std::string text;
    bool quoted = false;
};

// One line without its line feed. A quoted field ends at a lone quote followed by a comma or
// the line end, "" inside it being one quote; a bare field holds no quote. nullopt for
// anything else (an unterminated or badly closed quote, a quote inside a bare field, a
// carriage return or line feed anywhere).
inline std::optional<std::vector<CsvField>> ReadCsvLine(std::string_view line) {
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    std::vector<CsvField> fields;
    std::size_t i = 0;
    for (;;) {
        CsvField f;
        if (i < line.size() && line[i] == '"') {
            f.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) return std::nullopt;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        f.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                f.text += line[i++];
            }
            if (i < line.size() && line[i] != ',') return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') return std::nullopt;
                f.text += line[i++];
            }
        }
        fields.push_back(std::move(f));
        if (i >= line.size()) return fields;
        ++i;
    }
}

// The lines of a file that ends in a line feed (nullopt when it does not).
inline std::optional<std::vector<std::string_view>> SplitCsvLines(std::string_view file) {
    if (file.empty() || file.back() != '\n') return std::nullopt;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        lines.push_back(file.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace pivra::testing
