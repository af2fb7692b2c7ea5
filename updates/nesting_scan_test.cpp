/*
 * Checks where the JSON, YAML and XML scans draw the line between texts within a limit and texts
 * over it. Each test walks a table of named texts, runs the scan with a fixed limit and prints the
 * row's name on a mismatch. Some rows sit close to the limit on either side; others hold brackets
 * or tags that must not count because of where they stand. The rows of several megabytes expect a
 * plain false from input that is little but nesting.
 */
#include "updates/nesting_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

// Reserves the whole length first, so a row of 4 << 20 pieces of two bytes grows to 8 MiB in one
// allocation.
std::string Repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct NestingCase {
    const char* name;
    std::string text;
    bool within;  // at the limit of 4
};

// The limit applies to levels open at once, not to brackets in total: the siblings row opens ten
// brackets but never more than four together. In the escaped backslash row the string ends after
// `\\`, so five more brackets open inside the first and reach six.
TEST(JsonNestingWithin, CountsBracketsOutsideStrings) {
    const NestingCase cases[] = {
        {"flat", R"({"a":1,"b":[1,2]})", true},
        {"four deep", "[[[[1]]]]", true},
        {"five deep", "[[[[[1]]]]]", false},
        {"objects count too", R"({"a":{"b":{"c":{"d":{}}}}})", false},
        {"siblings do not add up", "[[[[]]],[[[]]],[[[]]]]", true},
        {"brackets in strings", R"(["[[[[[[", "{{{{{{"])", true},
        {"escaped quote keeps the string open", R"(["\"[[[[[[", 1])", true},
        {"escaped backslash closes it", R"(["\\", [[[[[1]]]]]])", false},
        {"stray closers do not go below zero", "]]]]][[[[1", true},
        {"eight MiB of [", std::string(8 << 20, '['), false},
    };
    for (const NestingCase& c : cases) EXPECT_EQ(JsonNestingWithin(c.text, 4), c.within) << c.name;
}

// Indentation, dashes and flow brackets draw on the same limit: `a: [[[[1]]]]` has only four
// brackets, yet the mapping around them takes it over. Three keys nested by indentation pass and
// four do not.
TEST(YamlNestingWithin, CountsBlockAndFlowLevels) {
    const NestingCase cases[] = {
        {"a latest-mac.yml",
         "version: 1.2.3\nfiles:\n  - url: App-1.2.3.zip\n    sha512: abc==\n    size: 1\n"
         "path: App-1.2.3.zip\nreleaseDate: '2024-01-01T00:00:00.000Z'\n",
         true},
        {"indented mappings", "a:\n b:\n  c:\n   d: 1\n", false},
        {"back out and in again", "a:\n b:\n  c: 1\nd:\n e:\n  f: 1\n", true},
        {"compact sequences on one line", "- - - - - x\n", false},
        {"flow collections", "a: [[[[1]]]]\n", false},
        {"flow across lines", "a: [\n [\n  [\n   [1]]]]\n", false},
        {"flow within the limit", "a: [[1], [2], {b: 3}]\n", true},
        {"brackets inside a plain scalar", "notes: see [[[[[the docs]]]]]\n", true},
        {"brackets in quotes", "a: '[[[[[['\nb: \"{{{{{{\\\"\"\n", true},
        {"brackets in a comment", "a: 1 # [[[[[[[\n", true},
        {"brackets in a block scalar",
         "notes: |\n  [[[[[[[\n  {{{{{{\n\n  - - - - - -\nversion: 1\n", true},
        {"block scalar ends where the text comes back", "notes: >\n  x\nb: [[[[[1]]]]]\n", false},
        {"eight MiB of [", "version: " + std::string(8 << 20, '['), false},
        {"a line of dashes", Repeat("- ", 4 << 20), false},
        {"a staircase of indentation",
         [] {
             // Line i is indented by i spaces, so about 5 KB of text goes 100 levels deep without
             // a single bracket.
             std::string s;
             for (int i = 0; i < 100; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
             return s;
         }(),
         false},
    };
    for (const NestingCase& c : cases) EXPECT_EQ(YamlNestingWithin(c.text, 4), c.within) << c.name;
}

// Here the total of start tags counts, not their depth: the row "four" is only two levels deep and
// still fails a limit of 3. The UTF-16 row passes its length of 24 because a plain C string would
// end at the first zero byte.
TEST(XmlElementsWithin, CountsStartTagsOutsideCommentsAndCdata) {
    struct Case {
        const char* name;
        std::string text;
        bool within;  // at the limit of 3
    };
    const Case cases[] = {
        {"three", "<?xml version=\"1.0\"?><a><b/><c></c></a>", true},
        {"four", "<a><b/><c></c><d/></a>", false},
        {"comments and CDATA do not count",
         "<a><!-- <x><y><z> --><![CDATA[<p><q><r>]]><b/><c/></a>", true},
        {"a document type does not count", "<!DOCTYPE rss><a><b/><c/></a>", true},
        {"an unclosed comment hides the rest", "<a><!-- <b><c><d>", true},
        {"UTF-16 counts alike", std::string("<\0a\0>\0<\0b\0>\0<\0c\0>\0<\0d\0>\0", 24), false},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlElementsWithin(c.text, 3), c.within) << c.name;
}

}  // namespace
}  // namespace pivra
