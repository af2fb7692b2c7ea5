/*
 * Turns the text of a help screen into a man page or a bash completion script. Sections cuts the
 * text at its title lines and EntryOf recognises an option or a status number at the entry indent;
 * both public functions build on these two, so they agree on what an option is. For the man page
 * the section's title decides whether its lines are joined, kept verbatim or set by Body, with
 * Roff escaping the text. The completion sorts option names by the argument they take. Nothing is
 * kept between calls.
 */
#include "cli/help_pages.h"

#include <optional>
#include <vector>

namespace pivra {

namespace {

constexpr std::size_t kIndent = 4;

struct Section {
    std::string title;
    std::vector<std::string> lines;
};

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    // The loop ends when nothing is left, so a final newline adds no empty last line, while
    // "a\n\nb" still gives "a", "" and "b". The blank lines matter: Body ends a paragraph at them.
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

bool IsTitle(const std::string& line) {
    // An indented line is not a title, however it is written. A title holds capitals and blanks
    // alone, so "EXIT STATUS" passes and one digit, hyphen or lower-case letter makes the line
    // body text.
    if (line.empty() || line[0] == ' ') return false;
    for (const char c : line) {
        if (c != ' ' && (c < 'A' || c > 'Z')) return false;
    }
    return true;
}

std::vector<Section> Sections(std::string_view help) {
    std::vector<Section> sections;
    for (const std::string& line : Lines(help)) {
        if (IsTitle(line)) {
            sections.push_back({line, {}});
        } else if (!sections.empty()) {
            // Text before the first title has no section to go to and is dropped.
            sections.back().lines.push_back(line);
        }
    }
    return sections;
}

std::size_t IndentOf(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    // A line of blanks counts as indented by its whole length, so cutting that many characters
    // stays within the line.
    return first == std::string::npos ? line.size() : first;
}

std::string Trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// An entry's first line: "--name ARG  text", "--name  text" or "3  text".
struct Entry {
    std::string name, argument, text;
};

// An option's argument: capitals first ("FILE", "DIR", "OLD=NEW", "OLD.json").
bool IsArgumentWord(const std::string& word) {
    // Two leading capitals tell "FILE" from a sentence such as "Write the summary", where the
    // second letter is small.
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z' || word[1] < 'A' || word[1] > 'Z') {
        return false;
    }
    for (const char c : word) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '.' && c != '=' && c != '_') return false;
    }
    return true;
}

// Applies to lines of all sections that Body sets, so a paragraph line at the entry indent must
// not start with a hyphen or a digit, or it becomes an entry.
std::optional<Entry> EntryOf(const std::string& line) {
    if (IndentOf(line) != kIndent) return std::nullopt;
    const std::string body = line.substr(kIndent);
    if (body.empty() || !(body[0] == '-' || (body[0] >= '0' && body[0] <= '9'))) {
        return std::nullopt;
    }
    Entry entry;
    auto end = body.find(' ');
    entry.name = body.substr(0, end);
    if (end != std::string::npos && body[0] == '-') {
        // The argument follows after exactly one blank; the description after two or more
        // (or after one, when the argument fills the column).
        const auto argEnd = body.find(' ', end + 1);
        // For "--summary-csv FILE Write" end is 13 and argEnd 18, so the word is "FILE" and the
        // text starts after it. For "--quiet" followed by several blanks argEnd is end + 1, the
        // word is empty and a description starting with "JSON" stays text.
        const std::string word =
            body.substr(end + 1, argEnd == std::string::npos ? argEnd : argEnd - end - 1);
        if (IsArgumentWord(word)) {
            entry.argument = word;
            // With no blank after the argument this becomes npos, and the entry keeps an empty
            // text; its description comes from the deeper-indented lines.
            end = argEnd;
        }
    }
    if (end != std::string::npos) entry.text = Trimmed(body.substr(end));
    return entry;
}

std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A line that starts with a dot or an apostrophe is a request to roff and would vanish from
    // the page; the zero-width \& in front makes it text. Only the first character is looked at,
    // so callers pass one line at a time.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Sets the lines unfilled, without their trailing blank lines. Up to cut blanks are taken from the
// left; a line indented by less loses just its own blanks and no text.
void Verbatim(std::string& out, const std::vector<std::string>& lines, std::size_t cut) {
    std::size_t last = lines.size();
    while (last > 0 && Trimmed(lines[last - 1]).empty()) --last;
    out += ".nf\n";
    for (std::size_t i = 0; i < last; ++i) {
        const std::string& line = lines[i];
        out += Roff(line.substr(std::min(cut, IndentOf(line)))) + "\n";
    }
    out += ".fi\n";
}

void Body(std::string& out, const std::vector<std::string>& lines) {
    // kNone means a blank line came last or nothing has been written. A deeper-indented line
    // continues what is above it unless the state is kNone, when it opens a paragraph of its own.
    enum { kNone, kParagraph, kEntry } state = kNone;
    bool first = true;
    for (const std::string& line : lines) {
        const std::string text = Trimmed(line);
        if (text.empty()) {
            state = kNone;
            continue;
        }
        if (const auto entry = EntryOf(line)) {
            // .TP takes the next output line as the tag, so name and argument share one line and
            // the description starts on the line after.
            out += ".TP\n\\fB" + Roff(entry->name) + "\\fR";
            if (!entry->argument.empty()) out += " \\fI" + Roff(entry->argument) + "\\fR";
            out += "\n";
            if (!entry->text.empty()) out += Roff(entry->text) + "\n";
            state = kEntry;
        } else if (IndentOf(line) > kIndent && state != kNone) {
            out += Roff(text) + "\n";
        } else {
            // A paragraph right under the section heading gets no .PP, and neither does the second
            // line of a running paragraph. After an entry the .PP is needed to leave its indented
            // description.
            if (state != kParagraph && !first) out += ".PP\n";
            out += Roff(text) + "\n";
            state = kParagraph;
        }
        first = false;
    }
}

}  // namespace

std::string ManPageFromHelp(std::string_view help, std::string_view version,
                            std::string_view date) {
    std::string out = ".\\\" Generated from pivra-scan --help; edit the help text instead.\n";
    // The date goes in unquoted and unescaped, so it must be one word; a blank in it would shift
    // the arguments of .TH that follow.
    out += ".TH PIVRA-SCAN 1 " + std::string(date) + " \"Pivra " + Roff(version) +
           "\" \"User Commands\"\n";
    // No hyphenation and a ragged right edge: options and paths stay whole.
    out += ".nh\n.ad l\n";
    for (const Section& section : Sections(help)) {
        out += ".SH " + Roff(section.title) + "\n";
        if (section.title == "NAME") {
            // The name and its description must form one line, as tools that index man pages
            // expect, so wrapped help lines are joined with a blank.
            std::string name;
            for (const auto& line : section.lines) {
                if (!Trimmed(line).empty()) name += (name.empty() ? "" : " ") + Trimmed(line);
            }
            out += Roff(name) + "\n";
        } else if (section.title == "SYNOPSIS") {
            static constexpr std::string_view kUsage = "usage: ";
            std::vector<std::string> lines = section.lines;
            if (!lines.empty() && lines[0].starts_with(kUsage)) {
                // Blanks replace "usage: " at equal width, so cutting 7 columns from the block
                // keeps it aligned: the first line starts at the command, and a continuation
                // indented by 18 keeps 11, the width of "pivra-scan ".
                lines[0] = std::string(kUsage.size(), ' ') + lines[0].substr(kUsage.size());
            }
            Verbatim(out, lines, kUsage.size());
        } else if (section.title == "EXAMPLES") {
            Verbatim(out, section.lines, kIndent);
        } else {
            Body(out, section.lines);
        }
    }
    return out;
}

std::string BashCompletionFromHelp(std::string_view help) {
    std::string all, folders, files, others;
    for (const Section& section : Sections(help)) {
        // Entries elsewhere, such as the numbers of EXIT STATUS, are not options and must not be
        // offered.
        if (section.title != "OPTIONS") continue;
        for (const std::string& line : section.lines) {
            const auto entry = EntryOf(line);
            if (!entry || entry->name[0] != '-') continue;
            all += (all.empty() ? "" : " ") + entry->name;
            if (entry->argument.empty()) continue;
            // OLD=NEW is typed, not picked from files.
            std::string& list = entry->argument == "DIR"                         ? folders
                                : entry->argument.find('=') != std::string::npos ? others
                                                                                 : files;
            // The names are joined with a bar because the list becomes one pattern of the script's
            // case statement, such as "--root|--agents-dir".
            list += (list.empty() ? "" : "|") + entry->name;
        }
    }
    std::string out =
        "# bash completion for pivra-scan. Generated from pivra-scan --help.\n"
        "_pivra_scan()\n"
        "{\n"
        "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\"\n"
        "    ((COMP_CWORD > 0)) && prev=\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "    # --option=value arrives as three words: the option, \"=\" and the value.\n"
        "    if [[ $cur == \"=\" ]]; then\n"
        "        cur=\"\"\n"
        "    elif [[ $prev == \"=\" ]] && ((COMP_CWORD > 1)); then\n"
        "        prev=\"${COMP_WORDS[COMP_CWORD - 2]}\"\n"
        "    fi\n"
        "    case \"$prev\" in\n";
    // An empty list writes no branch, since a bare ")" would be a syntax error in the script.
    // mapfile splits the candidates by line, which keeps a folder name with a blank whole.
    if (!folders.empty()) {
        out += "        " + folders +
               ")\n"
               "            compopt -o filenames 2>/dev/null\n"
               "            mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
               "            return ;;\n";
    }
    if (!files.empty()) {
        out += "        " + files +
               ")\n"
               "            compopt -o filenames 2>/dev/null\n"
               "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "            return ;;\n";
    }
    if (!others.empty()) {
        out += "        " + others +
               ")\n"
               "            COMPREPLY=()\n"
               "            return ;;\n";
    }
    // Reached when the word before is not an option that takes a value: the option names are
    // offered, filtered by what has been typed.
    out +=
        "    esac\n"
        "    mapfile -t COMPREPLY < <(compgen -W \"" +
        all +
        "\" -- \"$cur\")\n"
        "}\n"
        "complete -F _pivra_scan pivra-scan\n";
    return out;
}

}  // namespace pivra
