/*
 * Turns the bytes of a resource seal into a sequence of entries for a callback plus a summary of
 * its rules and version. A binary property list is first converted to XML text; from there both
 * forms take the same path. A pull reader hands out one token at a time, and a recursive-descent
 * parser checks the fixed outer shape, builds one small value tree per entry or rule, and passes
 * over other keys without keeping them. Entries reach the callback while later text is still
 * unread, so what was gathered counts only once the final result is true.
 */
#include <libxml/xmlreader.h>
#include <openssl/evp.h>
#include <plist/plist.h>

#include <climits>
#include <cstring>
#include <memory>

#include "scanner/bundle_files.h"
#include "scanner/code_resources.h"

// The seal read as a stream of XML events (libxml2's reader): memory stays the same for
// ten entries or half a million. Only the small values (one entry, one rule) are held whole.
namespace pivra {

namespace {

// Caps on one small value: an entry's or a rule's dictionary.
constexpr std::size_t kMaxValueItems = 32;
// The entry's or rule's own value is depth 0, so depths 0 to 4 pass and a value at depth 5 is
// refused. This also bounds the recursion in Small().
constexpr int kMaxValueDepth = 4;
// Applies to the text of one element as written, before base64 is decoded, and to keys as well as
// values.
constexpr std::size_t kMaxValueText = 64 * 1024;
// A binary seal is converted to XML through a tree of about 140 bytes a node.
constexpr std::size_t kMaxBinarySealBytes = 1 << 20;

// Declared ahead because the two types contain each other: a vector may be declared with an
// incomplete element type, a plain member may not.
struct ValueItem;

struct Value {
    enum Type { String, Data, True, False, Real, Integer, Dict, Array, Date } type = String;
    std::string text;              // String, Data (decoded), Real and Integer (as written)
    std::vector<ValueItem> items;  // Dict (key, value); Array ("", value)
    const Value* Find(std::string_view key) const;
};

// A named member of its own type rather than a std::pair, which may not hold the type it is
// part of while that type is still incomplete.
struct ValueItem {
    ValueItem(std::string k, Value v) : first(std::move(k)), second(std::move(v)) {}
    std::string first;
    Value second;
};

// A linear search, cheap because a dictionary holds at most kMaxValueItems members. Duplicate keys
// are kept in `items`, and the first one wins. The pointer refers into this value, so it lasts
// only while `items` is unchanged.
const Value* Value::Find(std::string_view key) const {
    for (const auto& [k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

// The kind starts as Bad, so a return before anything was recognised reports failure without
// further work.
struct Token {
    enum Kind { Open, Close, Text, End, Bad } kind = Bad;
    std::string name;    // Open, Close
    bool empty = false;  // Open: <true/>, no Close follows
    std::string text;    // Text
};

// Owns the libxml2 reader and reduces its node types to the five kinds of token the parser needs.
// Strings are copied into the token, because the reader's own pointers hold only until it moves
// on.
class Events {
  public:
    explicit Events(std::string_view xml) {
        // libxml2 takes the length as an int. A larger input leaves the reader null, and Next()
        // then answers Bad, the same as for a reader that could not be created.
        if (xml.size() <= static_cast<std::size_t>(INT_MAX)) {
            // NONET keeps the parser from fetching anything over the network, and the two NO flags
            // keep libxml2 from printing its own messages. Entity substitution is not asked for,
            // so a reference to a declared entity arrives as a node of its own and ends in the
            // default case below.
            reader_ = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr,
                                         nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING |
                                                      XML_PARSE_NOERROR | XML_PARSE_COMPACT);
        }
    }
    ~Events() {
        if (reader_ != nullptr) xmlFreeTextReader(reader_);
    }
    // A copy would free the same reader twice.
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // The next element start, end or text; whitespace, comments and the document type are
    // passed over. An entity reference (only a declared one stays unexpanded) is Bad.
    Token Next() {
        Token t;
        if (reader_ == nullptr) return t;
        for (;;) {
            const int r = xmlTextReaderRead(reader_);
            if (r == 0) {
                t.kind = Token::End;
                return t;
            }
            // Malformed XML shows up here only when the reader gets to it, possibly after many
            // good tokens.
            if (r < 0) return t;
            switch (xmlTextReaderNodeType(reader_)) {
                case XML_READER_TYPE_ELEMENT:
                    t.kind = Token::Open;
                    t.name = Name();
                    // A self-closing element produces no end event. Callers must test `empty`
                    // before reading on to a Close, or they would consume what follows the
                    // element.
                    t.empty = xmlTextReaderIsEmptyElement(reader_) == 1;
                    return t;
                case XML_READER_TYPE_END_ELEMENT:
                    t.kind = Token::Close;
                    t.name = Name();
                    return t;
                case XML_READER_TYPE_TEXT:
                case XML_READER_TYPE_CDATA: {
                    const xmlChar* v = xmlTextReaderConstValue(reader_);
                    t.kind = Token::Text;
                    if (v != nullptr) t.text = reinterpret_cast<const char*>(v);
                    return t;
                }
                case XML_READER_TYPE_WHITESPACE:
                case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                case XML_READER_TYPE_COMMENT:
                case XML_READER_TYPE_PROCESSING_INSTRUCTION:
                case XML_READER_TYPE_DOCUMENT_TYPE:
                case XML_READER_TYPE_XML_DECLARATION:
                    // Goes on with the enclosing loop, so the next node is read.
                    continue;
                default:
                    return t;  // Bad
            }
        }
    }

  private:
    std::string Name() {
        const xmlChar* n = xmlTextReaderConstName(reader_);
        return n == nullptr ? std::string() : reinterpret_cast<const char*>(n);
    }
    xmlTextReaderPtr reader_ = nullptr;
};

// Base64 as property lists write it: whitespace anywhere, '=' padding at the end.
bool DecodeBase64(std::string_view in, std::string& out) {
    std::string clean;
    for (const char c : in) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        clean += c;
    }
    // Checked after whitespace is dropped, since a line-wrapped value may have any raw length.
    if (clean.size() % 4 != 0) return false;
    out.assign(clean.size() / 4 * 3, '\0');
    if (clean.empty()) return true;
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so these must be cut off again: "QUI="
    // gives n = 3 and pad = 1, leaving the two bytes "AB".
    std::size_t pad = 0;
    if (clean.back() == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return true;
}

// Each reading method starts after the opening tag of its element and, on success, has consumed
// the matching Close, so the next token belongs to the caller. A reading method that returns false
// has left a reason in `problem_`.
class SealParser {
  public:
    SealParser(std::string_view xml, std::string& problem) : events_(xml), problem_(problem) {}

    bool Run(const std::function<bool(const SealEntry&)>& entry, SealSummary& summary) {
        Token t = events_.Next();
        if (t.kind != Token::Open || t.name != "plist" || t.empty) return Unreadable();
        t = events_.Next();
        if (t.kind != Token::Open || t.name != "dict" || t.empty) return Unreadable();
        bool haveFiles1 = false, haveRules1 = false;
        for (;;) {
            std::string key;
            t = events_.Next();
            if (t.kind == Token::Close && t.name == "dict") break;
            if (!KeyFrom(t, key)) return false;
            t = events_.Next();
            if (t.kind != Token::Open) return Unreadable();
            if (key == "files2") {
                // A second dictionary would otherwise be added to the first, through the same
                // callback and the same count.
                if (summary.haveFiles2) return Unreadable();  // a key given twice
                summary.haveFiles2 = true;
                if (t.name != "dict") return Unreadable();
                // For `<dict/>` there is nothing to read; calling Entries() would take the outer
                // dictionary's Close for its own.
                if (!t.empty && !Entries(entry, summary)) return false;
            } else if (key == "rules2") {
                if (summary.haveRules2) return Unreadable();
                summary.haveRules2 = true;
                if (t.name != "dict") return Unreadable();
                if (!t.empty && !Rules(summary)) return false;
            } else {
                if (key == "files") haveFiles1 = true;
                if (key == "rules") haveRules1 = true;
                if (!t.empty && !Skip()) return false;
            }
        }
        t = events_.Next();
        if (t.kind != Token::Close || t.name != "plist") return Unreadable();
        // Reading on to the end also makes the parser check that the rest of the document is well
        // formed.
        if (events_.Next().kind != Token::End) return Unreadable();
        // files2 alone is enough for 2; whether rules2 came with it is told by haveRules2. Without
        // files2, the older pair must both be there for 1, so "files" without "rules" gives 0.
        summary.version = summary.haveFiles2 ? 2 : haveFiles1 && haveRules1 ? 1 : 0;
        return true;
    }

  private:
    bool Unreadable() {
        // The first reason stays, so a caller may pass a failure up through here without replacing
        // a more exact message.
        if (problem_.empty()) problem_ = "resource seal unreadable";
        return false;
    }

    // The text of an element up to its end (several text events when CDATA is mixed in).
    bool TextUntilClose(const std::string& name, std::string& text) {
        for (;;) {
            Token t = events_.Next();
            if (t.kind == Token::Text) {
                // Tested before appending, so the text held never exceeds the cap however many
                // pieces it comes in.
                if (text.size() + t.text.size() > kMaxValueText) return Unreadable();
                text += t.text;
                continue;
            }
            if (t.kind == Token::Close && t.name == name) return true;
            return Unreadable();
        }
    }

    bool KeyFrom(const Token& t, std::string& key) {
        if (t.kind != Token::Open || t.name != "key") return Unreadable();
        // `<key/>` is accepted as an empty key; for an entry, the path check then decides about
        // it.
        return t.empty || TextUntilClose("key", key);
    }

    // Passes over a value of any size without holding it.
    bool Skip() {
        // Starts at 1 for the element the caller has already opened.
        // `<dict><key>a</key><true/></dict>` goes 1, 2, 1, stays 1 at the self-closing element,
        // and ends at 0. Counting instead of recursing means deep nesting uses no stack.
        std::size_t depth = 1;
        while (depth > 0) {
            Token t = events_.Next();
            if (t.kind == Token::Open && !t.empty) ++depth;
            else if (t.kind == Token::Close) --depth;
            else if (t.kind == Token::End || t.kind == Token::Bad) return Unreadable();
        }
        return true;
    }

    // One small value whose start tag `t` was just read.
    bool Small(const Token& t, Value& v, int depth) {
        if (depth > kMaxValueDepth) return Unreadable();
        const std::string& n = t.name;
        if (n == "true" || n == "false") {
            v.type = n == "true" ? Value::True : Value::False;
            return t.empty || TextUntilClose(n, v.text);
        }
        if (n == "string" || n == "data" || n == "real" || n == "integer" || n == "date") {
            std::string text;
            if (!t.empty && !TextUntilClose(n, text)) return false;
            v.type = n == "string"    ? Value::String
                     : n == "data"    ? Value::Data
                     : n == "real"    ? Value::Real
                     : n == "integer" ? Value::Integer
                                      : Value::Date;
            // Data is held decoded, so later code compares raw digest bytes. Unreadable() returns
            // false, which makes it the result when decoding fails.
            if (v.type == Value::Data) return DecodeBase64(text, v.text) || Unreadable();
            v.text = std::move(text);
            return true;
        }
        if (n == "dict" || n == "array") {
            v.type = n == "dict" ? Value::Dict : Value::Array;
            if (t.empty) return true;
            for (;;) {
                Token u = events_.Next();
                if (u.kind == Token::Close && u.name == n) return true;
                std::string key;
                if (v.type == Value::Dict) {
                    if (!KeyFrom(u, key)) return false;
                    u = events_.Next();
                }
                // The size is tested before adding, so 32 members fit and a 33rd is refused. Stray
                // text between members is refused too.
                if (u.kind != Token::Open || v.items.size() >= kMaxValueItems) {
                    return Unreadable();
                }
                // The member is added first and filled in place. The reference stays valid during
                // the recursion, which adds only to the new member's own items.
                v.items.emplace_back(std::move(key), Value{});
                if (!Small(u, v.items.back().second, depth + 1)) return false;
            }
        }
        return Unreadable();
    }

    // An entry is handed on only after its value has been read, the count is within the cap, its
    // path is plain and EntryOf() has found something to check it by.
    bool Entries(const std::function<bool(const SealEntry&)>& each, SealSummary& summary) {
        for (;;) {
            SealEntry e;
            Token t = events_.Next();
            if (t.kind == Token::Close && t.name == "dict") return true;
            if (!KeyFrom(t, e.path)) return false;
            t = events_.Next();
            Value v;
            if (t.kind != Token::Open || !Small(t, v, 0)) return Unreadable();
            // Counted before the comparison, so after this failure `entries` stands one above the
            // cap.
            if (++summary.entries > kMaxSealEntries) {
                problem_ = "resource seal over " + std::to_string(kMaxSealEntries) + " entries";
                return false;
            }
            if (!IsPlainRelativePath(e.path)) {
                problem_ = "resource seal lists a path outside the bundle";
                return false;
            }
            if (!EntryOf(v, e)) {
                problem_ = "resource seal entry without a hash";
                return false;
            }
            if (!each(e)) {
                // `problem_` refers to the caller's string, so a reason the callback itself put
                // there is kept.
                if (problem_.empty()) problem_ = "stopped";
                return false;
            }
        }
    }

    // Nested code first, then a link, then a file's hash: the order a verifier reads them.
    static bool EntryOf(const Value& v, SealEntry& e) {
        // The older short form: the value is the digest itself, with no dictionary around it.
        if (v.type == Value::Data) {
            e.hash = v.text;
            e.digest = "SHA1";
            return true;
        }
        if (v.type != Value::Dict) return false;
        // Gives null for a value of another type as well as for a missing key, so a "hash2"
        // written as a string counts as absent.
        const auto data = [&](const char* key) -> const std::string* {
            const Value* x = v.Find(key);
            return x != nullptr && x->type == Value::Data ? &x->text : nullptr;
        };
        const Value* optional = v.Find("optional");
        e.optional = optional != nullptr && optional->type == Value::True;
        const Value* requirement = v.Find("requirement");
        if (data("cdhash") != nullptr ||
            (requirement != nullptr && requirement->type == Value::String)) {
            e.kind = SealEntry::Nested;
            if (const std::string* c = data("cdhash")) e.cdhash = *c;
            if (requirement != nullptr && requirement->type == Value::String) {
                e.requirement = requirement->text;
            }
            // A present but empty CDHash passes the test above; with no requirement beside it,
            // there would be nothing to check the code by.
            return !e.cdhash.empty() || !e.requirement.empty();
        }
        if (const Value* link = v.Find("symlink")) {
            // A link of the wrong type refuses the entry instead of falling through to a hash
            // beside it.
            if (link->type != Value::String) return false;
            e.kind = SealEntry::Link;
            e.link = link->text;
            return true;
        }
        // The newer digest wins when both are listed, and `digest` keeps its default of SHA256.
        if (const std::string* h2 = data("hash2")) {
            e.hash = *h2;
            return true;
        }
        if (const std::string* h1 = data("hash")) {
            e.hash = *h1;
            e.digest = "SHA1";
            return true;
        }
        return false;
    }

    // Works like Entries(), but the rules are kept, in the order they were read, since the summary
    // hands them on as a list.
    bool Rules(SealSummary& summary) {
        for (;;) {
            SealRule rule;
            Token t = events_.Next();
            if (t.kind == Token::Close && t.name == "dict") return true;
            if (!KeyFrom(t, rule.pattern)) return false;
            t = events_.Next();
            Value v;
            if (t.kind != Token::Open || !Small(t, v, 0)) return Unreadable();
            if (summary.rules.size() >= kMaxRules) {
                problem_ = "resource seal over " + std::to_string(kMaxRules) + " rules";
                return false;
            }
            // `false` is a rule that omits, as a dictionary with omit = true.
            if (v.type == Value::True) {
                rule.plainTrue = true;
            } else if (v.type == Value::False) {
                rule.omit = true;
            } else if (v.type == Value::Dict) {
                const Value* omit = v.Find("omit");
                rule.omit = omit != nullptr && omit->type == Value::True;
                const Value* optional = v.Find("optional");
                rule.optional = optional != nullptr && optional->type == Value::True;
                if (const Value* w = v.Find("weight")) {
                    if (w->type != Value::Real && w->type != Value::Integer) return Unreadable();
                    char* end = nullptr;
                    rule.weight = std::strtod(w->text.c_str(), &end);
                    // The number must take up the whole text: "20" passes, while "20x" stops at
                    // the x and an empty text converts nothing, so both are refused. Without a
                    // weight, the rule keeps its default.
                    if (end == w->text.c_str() || *end != '\0') return Unreadable();
                }
            } else {
                return Unreadable();
            }
            summary.rules.push_back(std::move(rule));
        }
    }

    Events events_;
    std::string& problem_;
};

}  // namespace

bool ReadResourceSeal(std::string_view bytes, const std::function<bool(const SealEntry&)>& entry,
                      SealSummary& summary, std::string& problem) {
    // Needed when a caller reuses its objects: an old haveFiles2 would look like a repeated key,
    // and an old `problem` would hide the new reason.
    summary = SealSummary{};
    problem.clear();
    if (bytes.size() > kMaxSealBytes) {
        problem = "resource seal over " + std::to_string(kMaxSealBytes >> 20) + " MiB";
        return false;
    }
    std::string converted;
    // substr() shortens to what is there, so input under six bytes simply does not match and goes
    // on as XML.
    if (bytes.substr(0, 6) == "bplist") {
        // codesign writes XML; a binary seal is read through libplist's tree, so only a
        // small one.
        if (bytes.size() > kMaxBinarySealBytes) {
            problem = "resource seal in binary form over " +
                      std::to_string(kMaxBinarySealBytes >> 20) + " MiB";
            return false;
        }
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (root == nullptr) {
            problem = "resource seal unreadable";
            return false;
        }
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        // The tree is no longer needed once the XML text exists; freeing it before the test covers
        // the failing path too.
        plist_free(root);
        if (xml == nullptr) {
            problem = "resource seal unreadable";
            return false;
        }
        converted.assign(xml, length);
        std::free(xml);
        // `bytes` now views `converted`, which is declared outside this block so that it outlives
        // the parser reading from it.
        bytes = converted;
    }
    SealParser parser(bytes, problem);
    return parser.Run(entry, summary);
}

}  // namespace pivra
