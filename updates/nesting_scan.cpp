/*
 * Three single-pass scans bound how deep or how numerous a parser's nodes could become, and each
 * returns false at the first bracket, node or tag over its limit. The JSON and XML scans keep
 * their state in local variables. The YAML scan cuts the text into lines and feeds them in order
 * to one YamlNesting object, because open levels, flow brackets, quotes and block scalars carry
 * over from line to line. None of them validates: a true result can still belong to malformed
 * text.
 */
#include "updates/nesting_scan.h"

#include <vector>

namespace pivra {

bool JsonNestingWithin(std::string_view json, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in "a\"[" does not end the string and
                // the bracket after it stays text.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // With maxDepth 2, "[[1],[2]]" peaks at 2 and passes, while "[[[" fails at its
                // third bracket.
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // Stops at zero so that stray closers cannot build up credit: "]]][[[" still
                // reaches depth 3.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// An indicator ("-", "?", ":") that opens a node: followed by a blank or the line's end.
bool OpensNode(std::string_view line, std::size_t i) {
    return i + 1 >= line.size() || IsBlank(line[i + 1]);
}

// Depth is the sum of three counts: block levels by indentation, nodes opened within the line, and
// open flow brackets. Lines must arrive in document order, and a false result ends the scan.
class YamlNesting {
  public:
    explicit YamlNesting(int maxDepth) : max_(maxDepth) {}

    bool Line(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        const bool blank = indent == line.size() || line[indent] == '#';
        if (blockScalar_) {
            // Text indented deeper than the line that opened the block scalar is its content, so
            // brackets and dashes there count for nothing. The first non-blank line at or below
            // that indentation closes it and is scanned normally.
            if (blank || static_cast<int>(indent) > blockIndent_) return true;
            blockScalar_ = false;
        }
        std::size_t i = indent;
        // Inside an open flow collection or quoted scalar, indentation means nothing. Such a line
        // leaves levels_ and inline_ as the opening line set them, so they still count towards its
        // depth.
        if (flow_ == 0 && quote_ == 0) {
            if (blank) return true;
            // A sibling replaces the level at its own indentation, and a dedent also drops the
            // deeper ones: after indents 0, 2, 4, a line at 2 leaves 0, 2.
            while (!levels_.empty() && levels_.back() >= static_cast<int>(indent)) {
                levels_.pop_back();
            }
            levels_.push_back(static_cast<int>(indent));
            lineIndent_ = static_cast<int>(indent);
            inline_ = 0;
            if (!Check()) return false;
        }
        return Scan(line, i);
    }

  private:
    bool Check() const {
        // For "a:", "  b:", "    c: 1" the last line has three levels plus one node after its
        // colon, which makes 4.
        return static_cast<int>(levels_.size()) + inline_ + flow_ <= max_;
    }

    // Walks the rest of a line from `i`, counting what opens nesting.
    bool Scan(std::string_view line, std::size_t i) {
        bool nodeStart = flow_ == 0 && quote_ == 0;
        while (i < line.size()) {
            const char c = line[i];
            if (quote_ != 0) {
                if (quote_ == '"' && c == '\\') {
                    // May step past the end when the backslash is the line's last character; the
                    // loop then ends with the quote still open.
                    i += 2;
                    continue;
                }
                if (c == quote_) {
                    // A doubled single quote is an escaped quote, so 'it''s [' remains one scalar.
                    if (quote_ == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    quote_ = 0;
                }
                ++i;
                continue;
            }
            if (IsBlank(c)) {
                ++i;
                continue;
            }
            if (c == '#' && (i == 0 || IsBlank(line[i - 1]))) return true;  // a comment
            if (flow_ > 0) {
                if (c == '[' || c == '{') {
                    ++flow_;
                    if (!Check()) return false;
                } else if (c == ']' || c == '}') {
                    --flow_;
                    // What follows the closing bracket starts no node, but a ": " after it still
                    // does, as when the collection is a key.
                    if (flow_ == 0) nodeStart = false;
                } else if ((c == '"' || c == '\'') &&
                           (i == 0 || IsBlank(line[i - 1]) || line[i - 1] == '[' ||
                            line[i - 1] == '{' || line[i - 1] == ',' || line[i - 1] == ':')) {
                    // A quote opens a scalar just where one can begin; the apostrophe in [it's, b]
                    // is plain text and must not hide later brackets.
                    quote_ = c;
                }
                ++i;
                continue;
            }
            if (nodeStart) {
                if ((c == '-' || c == '?' || c == ':') && OpensNode(line, i)) {
                    ++inline_;
                    if (!Check()) return false;
                    ++i;
                    continue;
                }
                if (c == '[' || c == '{') {
                    flow_ = 1;
                    if (!Check()) return false;
                    ++i;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    nodeStart = false;
                    ++i;
                    continue;
                }
                if (c == '|' || c == '>') {
                    // The rest of this line is the scalar's header, so scanning stops here. The
                    // content is measured against the line's indentation, not the column of the
                    // indicator.
                    blockScalar_ = true;
                    blockIndent_ = lineIndent_;
                    return true;
                }
                nodeStart = false;
            }
            // Inside a plain scalar or after a quoted key: ": " begins the value's node.
            if (c == ':' && OpensNode(line, i)) {
                // In "- a: - b" the dash, the colon and the second dash each add one, giving 4
                // with the line's own level.
                ++inline_;
                if (!Check()) return false;
                nodeStart = true;
            }
            ++i;
        }
        return true;
    }

    int max_;
    std::vector<int> levels_;  // indentation of the open block levels, increasing
    int lineIndent_ = 0;
    int inline_ = 0;  // nodes opened on the current line
    int flow_ = 0;    // open flow brackets
    char quote_ = 0;  // the open quoted scalar's quote
    bool blockScalar_ = false;
    int blockIndent_ = 0;
};

}  // namespace

bool XmlElementsWithin(std::string_view xml, std::size_t maxElements) {
    // The text without its NUL bytes, one character at a time from `i`.
    std::size_t i = 0;
    const auto next = [&]() -> int {
        while (i < xml.size() && xml[i] == '\0') ++i;
        // The cast keeps byte 0xFF, found in a UTF-16 byte order mark, from turning into -1 where
        // char is signed and ending the scan early.
        return i < xml.size() ? static_cast<unsigned char>(xml[i++]) : -1;
    };
    // Skips to just after `end` (ASCII, matched with NULs passed over).
    const auto skipPast = [&](std::string_view end) {
        std::size_t matched = 0;
        for (int c = next(); c >= 0; c = next()) {
            matched = c == end[matched] ? matched + 1 : (c == end[0] ? 1 : 0);
            if (matched == end.size()) return;
        }
    };
    std::size_t elements = 0;
    for (int c = next(); c >= 0; c = next()) {
        if (c != '<') continue;
        const std::size_t at = i;
        const int first = next();
        if (first == '/' || first == '?' || first < 0) continue;
        if (first == '!') {
            const int a = next(), b = next();
            if (a == '-' && b == '-') {
                skipPast("-->");
            } else if (a == '[') {
                skipPast("]]>");  // CDATA
            } else {
                // Rewinds to just after the "<", since the characters read ahead may themselves
                // hold the "<" of a tag.
                i = at;  // a document type: its markup is not elements
            }
            continue;
        }
        if (++elements > maxElements) return false;
    }
    return true;
}

bool YamlNestingWithin(std::string_view yaml, int maxDepth) {
    YamlNesting scan(maxDepth);
    std::size_t start = 0;
    // The <= lets empty text, or the empty piece after a final newline, pass through as one blank
    // line.
    while (start <= yaml.size()) {
        const std::size_t end = yaml.find('\n', start);
        const std::string_view line =
            yaml.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!scan.Line(line)) return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

}  // namespace pivra
