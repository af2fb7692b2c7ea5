/*
 * Reads code requirements in compiled or text form, evaluates them against facts about signed code
 * and prints them as text. BlobReader and TextReader both build the same tree of RequirementNode,
 * so Eval and Print need not know where a requirement came from. Evaluation has three results:
 * what the code cannot decide is Unknown with a reason, and is kept apart from a plain no. The
 * rest gathers input from a Mach-O file: Slices finds the architectures, SliceBlobs reads each
 * signature, CertificateChain orders its certificates, and the designated requirement is taken
 * from the signature or, for ad hoc code, made from its hash.
 */
#include "scanner/code_requirement.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "scanner/bundle_files.h"
#include "scanner/info_plist.h"
#include "scanner/signature_check_parts.h"

namespace pivra {

// The numbers are the opcodes of the compiled form, which BlobReader casts straight to this type,
// so they must not be renumbered.
enum class Op : uint32_t {
    False = 0,
    True = 1,
    Ident = 2,
    AppleAnchor = 3,
    AnchorHash = 4,
    InfoKeyValue = 5,
    And = 6,
    Or = 7,
    CDHash = 8,
    Not = 9,
    InfoKeyField = 10,
    CertField = 11,
    TrustedCert = 12,
    TrustedCerts = 13,
    CertGeneric = 14,
    AppleGenericAnchor = 15,
    EntitlementField = 16,
    CertPolicy = 17,
    NamedAnchor = 18,
    NamedCode = 19,
    Platform = 20,
    Notarized = 21,
    CertFieldDate = 22,
    LegacyDevID = 23,
};

// These numbers too are read from compiled requirements. Their order matters as well: BlobReader
// takes Absent as the highest valid code and On to OnOrAfter as one run of date comparisons.
enum class Match : uint32_t {
    Exists = 0,
    Equal = 1,
    Contains = 2,
    BeginsWith = 3,
    EndsWith = 4,
    LessThan = 5,
    GreaterThan = 6,
    LessEqual = 7,
    GreaterEqual = 8,
    On = 9,
    Before = 10,
    After = 11,
    OnOrBefore = 12,
    OnOrAfter = 13,
    Absent = 14,
};

// One term of a requirement. The operator decides which fields mean anything: And and Or use both
// children, Not uses `a` alone, and the leaves use the fields above them.
struct RequirementNode {
    Op op = Op::False;
    std::string text;   // identifier, key, field ("subject.OU", "field.1.2.3"), hash, name
    int32_t slot = 0;   // certificate: 0 leaf, -1 the anchor, n the n-th above the leaf
    int64_t number = 0;  // platform
    Match match = Match::Exists;
    std::string value;  // what the match compares with
    std::shared_ptr<const RequirementNode> a, b;
};

namespace {

using NodePtr = std::shared_ptr<RequirementNode>;

// Names for the operators that Eval does not decide; they end up in its "not understood" reason.
const char* OpName(Op op) {
    switch (op) {
        case Op::TrustedCert:
        case Op::TrustedCerts:
            return "trusted";
        case Op::NamedAnchor:
            return "named anchor";
        case Op::NamedCode:
            return "named code";
        case Op::Platform:
            return "platform";
        case Op::Notarized:
            return "notarized";
        case Op::CertFieldDate:
            return "certificate date";
        case Op::LegacyDevID:
            return "legacy";
        default:
            return "?";
    }
}

// ---- compiled form -------------------------------------------------------------------

constexpr uint32_t kRequirementMagic = 0xfade0c00;
// A set wraps several requirements behind an index, while the magic above starts a single one. The
// two are told apart by this first word.
constexpr uint32_t kRequirementSetMagic = 0xfade0c01;
constexpr uint32_t kExpressionForm = 1;
// The index entry type that DesignatedRequirementOf looks for; entries of other types are skipped.
constexpr uint32_t kDesignatedType = 3;

// Four bytes, most significant first: FA DE 0C 00 gives 0xfade0c00. The caller must have checked
// that at + 4 lies within `b`. Going through unsigned char keeps bytes above 0x7F from being
// sign-extended.
uint32_t Big32(std::string_view b, std::size_t at) {
    return (uint32_t{static_cast<unsigned char>(b[at])} << 24) |
           (uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
           (uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
           uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// A DER object identifier's content as dotted text.
std::optional<std::string> OidText(std::string_view content) {
    // Up to 127 bytes the DER length fits in the single byte written below; a longer content would
    // need the multi-byte form.
    if (content.empty() || content.size() > 127) return std::nullopt;
    std::string der;
    der += '\x06';
    der += static_cast<char>(content.size());
    der += content;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    if (obj == nullptr) return std::nullopt;
    char buffer[256];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
    ASN1_OBJECT_free(obj);
    // OBJ_obj2txt returns the length the text needs, so a result as large as the buffer means it
    // was cut off.
    if (n <= 0 || n >= static_cast<int>(sizeof buffer)) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Reads a compiled expression, in which each operator comes before its operands. The position only
// moves forward, and the first failure is written to the caller's string, which has to outlive the
// reader.
class BlobReader {
  public:
    BlobReader(std::string_view bytes, std::string& why) : b_(bytes), why_(why) {}

    // Reads one term and, by recursion, its children. "identifier "ab" and always" is stored as
    // the words 6, 2, 2, the bytes "ab" with two of padding, and 1: the And opcode, then Ident
    // with its length and text, then True. Null means failure, with the reason in why_.
    NodePtr Expr(int depth) {
        // Checked before anything is read, so nested operators cannot drive the recursion deeper
        // than the limit.
        if (depth > kMaxRequirementDepth) return Fail("over " + std::to_string(kMaxRequirementDepth) + " levels deep");
        // Counts terms over the whole tree, since a bushy tree can be large without being deep.
        if (++nodes_ > kMaxRequirementNodes) return Fail("over " + std::to_string(kMaxRequirementNodes) + " terms");
        uint32_t raw = 0;
        if (!U32(raw)) return nullptr;
        auto n = std::make_shared<RequirementNode>();
        // The cast accepts any number; one that no case lists falls out of the switch to the error
        // below.
        n->op = static_cast<Op>(raw);
        switch (n->op) {
            case Op::False:
            case Op::True:
            case Op::AppleAnchor:
            case Op::AppleGenericAnchor:
            case Op::TrustedCerts:
            case Op::Notarized:
            case Op::LegacyDevID:
                return n;
            case Op::Ident:
            case Op::NamedAnchor:
            case Op::NamedCode:
                return Data(n->text) ? n : nullptr;
            case Op::CDHash:
                return Data(n->text) ? n : nullptr;
            // The operands are read in the order of the calls, so && must keep the slot before the
            // hash.
            case Op::AnchorHash:
                return Slot(n->slot) && Data(n->text) ? n : nullptr;
            case Op::TrustedCert:
                return Slot(n->slot) ? n : nullptr;
            // This opcode has no match code in the blob; the key and the value follow directly and
            // equality is implied.
            case Op::InfoKeyValue:
                n->match = Match::Equal;
                return Data(n->text) && Data(n->value) ? n : nullptr;
            case Op::InfoKeyField:
            case Op::EntitlementField:
                return Data(n->text) && MatchOf(*n) ? n : nullptr;
            case Op::CertField:
                if (!Slot(n->slot) || !Data(n->text) || !MatchOf(*n)) return nullptr;
                return n;
            // These three store a binary object identifier. It is turned into dotted text, the
            // form TextReader stores, so that evaluation and printing treat both sources alike.
            case Op::CertGeneric:
            case Op::CertPolicy:
            case Op::CertFieldDate: {
                std::string oid;
                if (!Slot(n->slot) || !Data(oid)) return nullptr;
                const auto dotted = OidText(oid);
                if (!dotted) return Fail("a malformed object identifier");
                n->text = *dotted;
                return MatchOf(*n) ? n : nullptr;
            }
            case Op::Platform: {
                uint32_t v = 0;
                if (!U32(v)) return nullptr;
                n->number = v;
                return n;
            }
            case Op::And:
            case Op::Or:
                n->a = Expr(depth + 1);
                if (!n->a) return nullptr;
                n->b = Expr(depth + 1);
                return n->b ? n : nullptr;
            case Op::Not:
                n->a = Expr(depth + 1);
                return n->a ? n : nullptr;
        }
        // The length of an unknown operator's operands is unknown too, so nothing after it could
        // be located and the whole requirement is refused. "0x" and eight digits fit the buffer.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", raw);
        return Fail(std::string("not understood: opcode ") + hex);
    }

    bool AtEnd() const { return at_ == b_.size(); }

  private:
    // Keeps the first reason: a failure deep in the tree passes through its callers, and theirs
    // would be less exact.
    NodePtr Fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return nullptr;
    }
    bool Short() {
        if (why_.empty()) why_ = "truncated";
        return false;
    }
    bool U32(uint32_t& v) {
        // at_ does not pass the end, so the subtraction cannot wrap; comparing at_ + 4 with the
        // size would need more care.
        if (b_.size() - at_ < 4) return Short();
        v = Big32(b_, at_);
        at_ += 4;
        return true;
    }
    bool Slot(int32_t& slot) {
        uint32_t v = 0;
        if (!U32(v)) return false;
        // Slots are signed: the stored word 0xFFFFFFFF becomes -1, the anchor.
        slot = static_cast<int32_t>(v);
        return true;
    }
    // A length word, the bytes, then padding to a multiple of four that is skipped and not
    // returned. Five bytes starting at offset 4 end at 9, and the next word is read at (9 + 3) / 4
    // * 4 = 12.
    bool Data(std::string& out) {
        uint32_t length = 0;
        if (!U32(length)) return false;
        if (length > b_.size() - at_) return Short();
        out.assign(b_.substr(at_, length));
        at_ += length;
        // The last item may lack its padding; the minimum keeps at_ from passing the end.
        at_ = std::min(b_.size(), (at_ + 3) / 4 * 4);
        return true;
    }
    // Reads a match code and the operand that goes with it: none for exists and absent, eight
    // bytes for dates, and length-prefixed data for the others.
    bool MatchOf(RequirementNode& n) {
        uint32_t m = 0;
        if (!U32(m)) return false;
        // Refused here so that the cast below yields a listed value and the range test for dates
        // holds.
        if (m > static_cast<uint32_t>(Match::Absent)) {
            if (why_.empty()) why_ = "not understood: match " + std::to_string(m);
            return false;
        }
        n.match = static_cast<Match>(m);
        if (n.match == Match::Exists || n.match == Match::Absent) return true;
        if (n.match >= Match::On && n.match <= Match::OnOrAfter) {
            // A date: eight bytes of seconds.
            if (b_.size() - at_ < 8) return Short();
            n.value.assign(b_.substr(at_, 8));
            at_ += 8;
            return true;
        }
        return Data(n.value);
    }

    std::string_view b_;
    std::size_t at_ = 0;
    std::size_t nodes_ = 0;
    std::string& why_;
};

// ---- text form -----------------------------------------------------------------------

struct Token {
    // Hash text holds the decoded bytes, not the hex digits, and String text has its escapes
    // removed. Bad marks input that is no token; End is the default, so a fresh token means the
    // end of the text.
    enum Kind { Word, String, Hash, Punct, End, Bad } kind = End;
    std::string text;
};

// A recursive-descent parser with one token of lookahead. tok_ is the token not yet consumed, and
// a method that accepts it calls Next before it returns. Or calls And, which calls Unary, which
// calls Primary, so "!" binds tightest and "or" loosest.
class TextReader {
  public:
    TextReader(std::string_view text, std::string& why) : t_(text), why_(why) {}

    NodePtr Whole() {
        // Loads the first token; the other methods expect tok_ to be filled already.
        Next();
        // codesign prints a designated requirement as "designated => ...".
        if (tok_.kind == Token::Word && tok_.text == "designated") {
            Next();
            if (!Punct("=>")) return Fail("malformed");
        }
        NodePtr n = Or(0);
        // A valid beginning is not enough: in "always always" the second word is left over and the
        // text is refused.
        if (n && tok_.kind != Token::End) return Fail("malformed");
        return n;
    }

  private:
    NodePtr Fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return nullptr;
    }
    bool IsWord(const char* w) const { return tok_.kind == Token::Word && tok_.text == w; }
    // Consumes the token when it matches and otherwise leaves everything as it was. Calling it and
    // ignoring the result therefore makes a sign optional, as is done for "=" below.
    bool Punct(const char* p) {
        if (tok_.kind == Token::Punct && tok_.text == p) {
            Next();
            return true;
        }
        return false;
    }
    // The characters of a bare word. The minus allows slots such as -1, and the star lets a
    // wildcard value go without quotes.
    static bool WordChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' ||
               c == '-' || c == '*' || c == '/' || c == '+' || c == '$';
    }

    // Skips white space and comments, then puts the next token into tok_. The order of the tests
    // below matters, because several kinds can start with the same character.
    void Next() {
        tok_ = Token{};
        // A comment can be followed by spaces or by another comment, so skipping repeats until
        // neither is found.
        for (;;) {
            while (at_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[at_])) != 0) ++at_;
            if (t_.substr(at_, 2) == "/*") {
                const auto close = t_.find("*/", at_ + 2);
                if (close == std::string_view::npos) {
                    tok_.kind = Token::Bad;
                    return;
                }
                at_ = close + 2;
                continue;
            }
            if (t_.substr(at_, 2) == "//" || (at_ < t_.size() && t_[at_] == '#')) {
                const auto end = t_.find('\n', at_);
                // Stops at the line break and not after it; the next round skips it as white
                // space.
                at_ = end == std::string_view::npos ? t_.size() : end;
                continue;
            }
            break;
        }
        if (at_ >= t_.size()) return;  // End
        const char c = t_[at_];
        // Tested before words, since H is a word character as well and would otherwise be read as
        // a word of its own.
        if ((c == 'H' || c == 'h') && at_ + 1 < t_.size() && t_[at_ + 1] == '"') {
            const auto close = t_.find('"', at_ + 2);
            if (close == std::string_view::npos) {
                tok_.kind = Token::Bad;
                return;
            }
            const std::string_view hex = t_.substr(at_ + 2, close - at_ - 2);
            at_ = close + 1;
            // Two digits make a byte, so an odd count cannot be decoded.
            if (hex.size() % 2 != 0) {
                tok_.kind = Token::Bad;
                return;
            }
            for (std::size_t k = 0; k < hex.size(); k += 2) {
                const auto digit = [](char h) {
                    return std::isdigit(static_cast<unsigned char>(h)) != 0 ? h - '0'
                           : h >= 'a' && h <= 'f'                        ? h - 'a' + 10
                           : h >= 'A' && h <= 'F'                        ? h - 'A' + 10
                                                                         : -1;
                };
                const int hi = digit(hex[k]), lo = digit(hex[k + 1]);
                if (hi < 0 || lo < 0) {
                    tok_.kind = Token::Bad;
                    return;
                }
                // For H"0aff" this appends the bytes 0A and FF.
                tok_.text += static_cast<char>(hi * 16 + lo);
            }
            tok_.kind = Token::Hash;
            return;
        }
        if (c == '"') {
            ++at_;
            while (at_ < t_.size() && t_[at_] != '"') {
                // Steps over the backslash so that the next character is taken as it is: an
                // escaped quote does not end the string. Quoted writes the same escapes.
                if (t_[at_] == '\\' && at_ + 1 < t_.size()) ++at_;
                tok_.text += t_[at_++];
            }
            if (at_ >= t_.size()) {
                tok_.kind = Token::Bad;
                return;
            }
            ++at_;
            tok_.kind = Token::String;
            return;
        }
        // The two-character signs come before their first characters; with "=" first, "=>" would
        // be split into "=" and ">".
        for (const char* p : {"=>", "<=", ">=", "=", "<", ">", "(", ")", "[", "]", "!"}) {
            if (t_.substr(at_, std::char_traits<char>::length(p)) == p) {
                tok_.kind = Token::Punct;
                tok_.text = p;
                at_ += tok_.text.size();
                return;
            }
        }
        if (WordChar(c)) {
            while (at_ < t_.size() && WordChar(t_[at_])) tok_.text += t_[at_++];
            tok_.kind = Token::Word;
            return;
        }
        // No rule accepts this kind, so an unexpected character ends the parse as a failure.
        tok_.kind = Token::Bad;
    }

    // Creates each node of the text form and applies the same two limits as the compiled form.
    // Depth here counts grammar levels: a pair of parentheses adds three, one each through Or, And
    // and Unary. When it returns null the reason is already set.
    NodePtr Make(Op op, int depth) {
        if (depth > kMaxRequirementDepth) return Fail("over " + std::to_string(kMaxRequirementDepth) + " levels deep");
        if (++nodes_ > kMaxRequirementNodes) return Fail("over " + std::to_string(kMaxRequirementNodes) + " terms");
        auto n = std::make_shared<RequirementNode>();
        n->op = op;
        return n;
    }

    // Builds a left-leaning tree: "a or b or c" becomes (a or b) or c. The new nodes share one
    // depth, so a long chain is held back by the term count and not by the depth limit.
    NodePtr Or(int depth) {
        NodePtr left = And(depth + 1);
        while (left && IsWord("or")) {
            Next();
            NodePtr n = Make(Op::Or, depth);
            if (!n) return nullptr;
            n->a = left;
            n->b = And(depth + 1);
            if (!n->b) return nullptr;
            left = n;
        }
        return left;
    }

    // The operands are read one level lower than those of Or, so "a or b and c" groups as a or (b
    // and c).
    NodePtr And(int depth) {
        NodePtr left = Unary(depth + 1);
        while (left && IsWord("and")) {
            Next();
            NodePtr n = Make(Op::And, depth);
            if (!n) return nullptr;
            n->a = left;
            n->b = Unary(depth + 1);
            if (!n->b) return nullptr;
            left = n;
        }
        return left;
    }

    // Recurses on itself, so "!!a" is accepted. The operand is a single term: "!a and b" negates
    // just a.
    NodePtr Unary(int depth) {
        if (Punct("!")) {
            NodePtr n = Make(Op::Not, depth);
            if (!n) return nullptr;
            n->a = Unary(depth + 1);
            return n->a ? n : nullptr;
        }
        return Primary(depth);
    }

    // A string, or a bare word standing for one.
    bool Text(std::string& out) {
        // Returns false without consuming anything, and leaves `out` untouched, when the token is
        // of another kind.
        if (tok_.kind != Token::String && tok_.kind != Token::Word) return false;
        out = tok_.text;
        Next();
        return true;
    }

    // Reads which certificate is meant: leaf is 0, root and anchor are both -1, and a number is
    // taken as it stands. Fewer than six characters always fit in 32 bits.
    bool SlotOf(int32_t& slot) {
        if (IsWord("leaf")) {
            slot = 0;
        } else if (IsWord("root") || IsWord("anchor")) {
            slot = -1;
        } else if (tok_.kind == Token::Word && !tok_.text.empty() &&
                   (std::isdigit(static_cast<unsigned char>(tok_.text[0])) != 0 ||
                    tok_.text[0] == '-') &&
                   tok_.text.size() < 6) {
            char* end = nullptr;
            const long v = std::strtol(tok_.text.c_str(), &end, 10);
            // Refuses a word that just starts like a number, such as "1x", and a lone minus.
            if (*end != '\0') return false;
            slot = static_cast<int32_t>(v);
        } else {
            return false;
        }
        Next();
        return true;
    }

    // "exists", "absent", or an operator and a value; "*" at either end of an equality
    // value makes it a prefix, suffix or substring match. Nothing at all means "exists".
    bool MatchOf(RequirementNode& n) {
        if (IsWord("exists")) {
            n.match = Match::Exists;
            Next();
            return true;
        }
        if (IsWord("absent")) {
            n.match = Match::Absent;
            Next();
            return true;
        }
        if (tok_.kind != Token::Punct) {
            n.match = Match::Exists;
            return true;
        }
        const std::string op = tok_.text;
        if (op != "=" && op != "<" && op != ">" && op != "<=" && op != ">=") return false;
        Next();
        const bool quoted = tok_.kind == Token::String;
        if (!Text(n.value)) return false;
        // Anything that got this far and is not an ordering sign is "=", so equality can be the
        // last choice.
        n.match = op == "<"    ? Match::LessThan
                  : op == ">"  ? Match::GreaterThan
                  : op == "<=" ? Match::LessEqual
                  : op == ">=" ? Match::GreaterEqual
                               : Match::Equal;
        if (n.match == Match::Equal) {
            // "*abc*" becomes Contains "abc", "*abc" EndsWith and "abc*" BeginsWith. For a lone
            // "*" the size test makes `tail` false, so one star is not counted twice; the result
            // is EndsWith with an empty value, which any value satisfies.
            const bool head = !n.value.empty() && n.value.front() == '*';
            const bool tail = n.value.size() > (head ? 1u : 0u) && n.value.back() == '*';
            if (head && tail) {
                n.match = Match::Contains;
                n.value = n.value.substr(1, n.value.size() - 2);
            } else if (head) {
                n.match = Match::EndsWith;
                n.value.erase(0, 1);
            } else if (tail) {
                n.match = Match::BeginsWith;
                n.value.pop_back();
            }
        }
        (void)quoted;
        return true;
    }

    // Reads what follows the slot: a field in brackets with an optional match, the word "trusted",
    // or a hash with an optional "=" before it.
    NodePtr Certificate(int32_t slot, int depth) {
        if (Punct("[")) {
            std::string field;
            if (!Text(field) || !Punct("]")) return Fail("malformed");
            NodePtr n;
            // The prefix selects the operator and is then dropped: "field.1.2.3" becomes
            // CertGeneric with the text "1.2.3". A name without one of these prefixes, such as
            // "subject.OU", is a CertField.
            for (const auto& [prefix, op] :
                 {std::pair<const char*, Op>{"field.", Op::CertGeneric},
                  {"policy.", Op::CertPolicy},
                  {"timestamp.", Op::CertFieldDate}}) {
                if (field.rfind(prefix, 0) == 0) {
                    n = Make(op, depth);
                    if (n) n->text = field.substr(std::char_traits<char>::length(prefix));
                }
            }
            // Also reached when Make refused the node above. It then refuses again, because the
            // depth is the same and the count is already over its limit, and the first reason
            // stands.
            if (!n) {
                n = Make(Op::CertField, depth);
                if (n) n->text = field;
            }
            if (!n) return nullptr;
            n->slot = slot;
            if (!MatchOf(*n)) return Fail("malformed");
            return n;
        }
        if (IsWord("trusted")) {
            Next();
            NodePtr n = Make(Op::TrustedCert, depth);
            if (n) n->slot = slot;
            return n;
        }
        Punct("=");
        if (tok_.kind != Token::Hash) return Fail("malformed");
        NodePtr n = Make(Op::AnchorHash, depth);
        if (!n) return nullptr;
        n->slot = slot;
        n->text = tok_.text;
        Next();
        return n;
    }

    // Reads one term that is no operator: a group in parentheses, or a keyword with its operands.
    NodePtr Primary(int depth) {
        if (tok_.kind == Token::Bad) return Fail("malformed");
        if (Punct("(")) {
            NodePtr n = Or(depth + 1);
            if (!n) return nullptr;
            if (!Punct(")")) return Fail("malformed");
            return n;
        }
        if (tok_.kind != Token::Word) return Fail("malformed");
        // Copied before Next, which overwrites the token.
        const std::string word = tok_.text;
        Next();
        if (word == "always" || word == "true") return Make(Op::True, depth);
        if (word == "never" || word == "false") return Make(Op::False, depth);
        if (word == "identifier") {
            NodePtr n = Make(Op::Ident, depth);
            Punct("=");
            if (n && !Text(n->text)) return Fail("malformed");
            return n;
        }
        if (word == "cdhash") {
            NodePtr n = Make(Op::CDHash, depth);
            Punct("=");
            // Also covers a node that Make refused; Fail then keeps the limit's reason and not
            // "malformed".
            if (!n || tok_.kind != Token::Hash) return Fail("malformed");
            n->text = tok_.text;
            Next();
            return n;
        }
        // "anchor apple" is tried first and becomes the generic form when "generic" follows.
        // Without "apple" or "trusted" the rest is read as for slot -1, so "anchor" and
        // "certificate root" mean the same.
        if (word == "anchor") {
            if (IsWord("apple")) {
                Next();
                if (IsWord("generic")) {
                    Next();
                    return Make(Op::AppleGenericAnchor, depth);
                }
                return Make(Op::AppleAnchor, depth);
            }
            if (IsWord("trusted")) {
                Next();
                return Make(Op::TrustedCerts, depth);
            }
            return Certificate(-1, depth);
        }
        if (word == "certificate" || word == "cert") {
            int32_t slot = 0;
            if (!SlotOf(slot)) return Fail("malformed");
            return Certificate(slot, depth);
        }
        if (word == "info" || word == "entitlement") {
            // The text form gives InfoKeyField even for a plain "="; InfoKeyValue comes from
            // compiled requirements alone. Eval and Print handle both in the same way.
            NodePtr n = Make(word == "info" ? Op::InfoKeyField : Op::EntitlementField, depth);
            if (!n) return nullptr;
            if (!Punct("[") || !Text(n->text) || !Punct("]") || !MatchOf(*n)) {
                return Fail("malformed");
            }
            return n;
        }
        if (word == "platform") {
            NodePtr n = Make(Op::Platform, depth);
            Punct("=");
            std::string v;
            if (!n || !Text(v)) return Fail("malformed");
            n->number = std::strtol(v.c_str(), nullptr, 10);
            return n;
        }
        if (word == "notarized") return Make(Op::Notarized, depth);
        if (word == "legacy") return Make(Op::LegacyDevID, depth);
        // The word comes from the input, so the message quotes no more than 40 characters of it.
        return Fail("not understood: " + word.substr(0, 40));
    }

    std::string_view t_;
    std::size_t at_ = 0;
    Token tok_;
    std::size_t nodes_ = 0;
    std::string& why_;
};

// ---- evaluation ----------------------------------------------------------------------

using R = RequirementResult;

// A result with its reason; the reason is filled in for Unknown.
struct Outcome {
    R result;
    std::string why;
};

Outcome Yes() { return {R::Satisfied, {}}; }
Outcome No() { return {R::NotSatisfied, {}}; }
// For what cannot be decided here. Calling it a no would be wrong under "!", which would turn it
// into a yes.
Outcome Unknown(std::string why) { return {R::Unknown, std::move(why)}; }
Outcome Of(bool b) { return b ? Yes() : No(); }

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Decodes the certificate at a slot. The chain is leaf first and negative slots count from its
// end: with three certificates, 0 is the leaf, -1 is index 2 and -3 is the leaf again, while 3 and
// -4 give null. So does a certificate that does not decode.
X509Ptr Certificate(const CodeFacts& f, int32_t slot) {
    // Signed, so that adding a negative slot can go below zero and be caught by the range check.
    const auto size = static_cast<int64_t>(f.chain.size());
    const int64_t index = slot >= 0 ? slot : size + slot;
    if (index < 0 || index >= size) return nullptr;
    const std::string& der = f.chain[static_cast<std::size_t>(index)];
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The values of one attribute of a certificate's subject or issuer ("subject.OU").
std::optional<std::vector<std::string>> NameValues(X509* cert, const std::string& field) {
    // nullopt means that the field name is not understood, an empty list that the certificate
    // lacks the attribute. Eval makes Unknown of the first and an absent value of the second.
    const auto dot = field.find('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string part = field.substr(0, dot), attr = field.substr(dot + 1);
    X509_NAME* name = part == "subject"  ? X509_get_subject_name(cert)
                      : part == "issuer" ? X509_get_issuer_name(cert)
                                         : nullptr;
    if (name == nullptr) return std::nullopt;
    static const std::pair<const char*, int> kAttributes[] = {
        {"CN", NID_commonName},         {"C", NID_countryName},
        {"L", NID_localityName},        {"O", NID_organizationName},
        {"OU", NID_organizationalUnitName}, {"ST", NID_stateOrProvinceName},
        {"STREET", NID_streetAddress},  {"UID", NID_userId},
        {"E", NID_pkcs9_emailAddress},  {"emailAddress", NID_pkcs9_emailAddress},
        {"D", NID_description},
    };
    int nid = NID_undef;
    for (const auto& [n, id] : kAttributes)
        if (attr == n) nid = id;
    if (nid == NID_undef) return std::nullopt;
    std::vector<std::string> values;
    // An attribute can occur more than once in a name, for example several OU entries; each search
    // starts after the last hit and all values are collected.
    for (int k = X509_NAME_get_index_by_NID(name, nid, -1); k >= 0;
         k = X509_NAME_get_index_by_NID(name, nid, k)) {
        unsigned char* utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(
            &utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, k)));
        if (n >= 0 && utf8 != nullptr) values.emplace_back(reinterpret_cast<char*>(utf8), n);
        OPENSSL_free(utf8);
    }
    return values;
}

// One matching value is enough. `present` is passed separately because a dictionary key can exist
// without having a string value to put in the list.
Outcome MatchValues(const RequirementNode& n, const std::vector<std::string>& values,
                    bool present) {
    // Nothing there satisfies no comparison.
    if (!present && n.match != Match::Exists && n.match != Match::Absent) return No();
    switch (n.match) {
        case Match::Exists:
            return Of(present);
        case Match::Absent:
            return Of(!present);
        case Match::Equal:
        case Match::Contains:
        case Match::BeginsWith:
        case Match::EndsWith:
            for (const std::string& v : values) {
                const std::string& w = n.value;
                // The suffix test checks the length first, since the subtraction would wrap for a
                // value shorter than the wanted text.
                const bool hit =
                    n.match == Match::Equal      ? v == w
                    : n.match == Match::Contains ? v.find(w) != std::string::npos
                    : n.match == Match::BeginsWith
                        ? v.rfind(w, 0) == 0
                        : v.size() >= w.size() && v.compare(v.size() - w.size(), w.size(), w) == 0;
                if (hit) return Yes();
            }
            return No();
        // The ordering and date comparisons, for a value that is there.
        default:
            return Unknown("not understood: an ordering match");
    }
}

// Applies a match to one key of a property list, either Info.plist or the entitlements.
Outcome Dictionary(const RequirementNode& n, const std::string& bytes) {
    const InfoDictionary dict = InfoDictionary::FromBytes(bytes);
    const auto text = dict.String(n.text);
    const bool present = text.has_value() || dict.Has(n.text);
    // A key that holds, say, a boolean satisfies "exists", but comparing it with text has no clear
    // answer, so that is Unknown.
    if (n.match != Match::Exists && n.match != Match::Absent && present && !text) {
        return Unknown("not understood: a value that is not a string");
    }
    return MatchValues(n, text ? std::vector<std::string>{*text} : std::vector<std::string>{},
                       present);
}

bool HasExtension(X509* cert, const std::string& oid) {
    // The 1 has the text read as a dotted number, not as one of OpenSSL's object names.
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    if (obj == nullptr) return false;
    const bool found = X509_get_ext_by_OBJ(cert, obj, -1) >= 0;
    ASN1_OBJECT_free(obj);
    return found;
}

// Compares the dotted form of each policy in the certificate policies extension. A certificate
// without the extension has none. The decoded list belongs to this function and is freed once the
// search ends.
bool HasPolicy(X509* cert, const std::string& oid) {
    auto* policies = static_cast<CERTIFICATEPOLICIES*>(
        X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr));
    if (policies == nullptr) return false;
    bool found = false;
    for (int k = 0; k < sk_POLICYINFO_num(policies) && !found; ++k) {
        char buffer[256];
        const POLICYINFO* info = sk_POLICYINFO_value(policies, k);
        if (OBJ_obj2txt(buffer, sizeof buffer, info->policyid, 1) > 0) found = oid == buffer;
    }
    CERTIFICATEPOLICIES_free(policies);
    return found;
}

// The first common name of the subject. nullopt covers a slot outside the chain, a certificate
// that does not decode and a subject without the attribute, so comparing the result with an
// expected name is false in each of these cases.
std::optional<std::string> CommonName(const CodeFacts& f, int32_t slot) {
    X509Ptr cert = Certificate(f, slot);
    if (!cert) return std::nullopt;
    const auto values = NameValues(cert.get(), "subject.CN");
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

// Evaluates one term and its children. Missing facts and unsupported terms give Unknown, and the
// operators below carry that upwards unless the other side settles the matter.
Outcome Eval(const RequirementNode& n, const CodeFacts& f) {
    switch (n.op) {
        case Op::False:
            return No();
        case Op::True:
            return Yes();
        case Op::Ident:
            return Of(f.identifier == n.text);
        case Op::CDHash:
            // The wanted hash is compared as a prefix, so one of 20 bytes also matches a 32-byte
            // hash that starts with it. The minimum length matters: an empty text would be a
            // prefix of every hash.
            return Of(n.text.size() >= 20 &&
                      std::any_of(f.cdHashes.begin(), f.cdHashes.end(), [&](const std::string& h) {
                          return h.size() >= n.text.size() &&
                                 h.compare(0, n.text.size(), n.text) == 0;
                      }));
        case Op::AppleGenericAnchor:
            // appleRoot is a verdict handed in with the facts; the chain is not verified here.
            return Of(f.appleRoot && !f.chain.empty());
        case Op::AppleAnchor:
            // Apple's own code: its code-signing authority under the Apple root.
            return Of(f.appleRoot && f.chain.size() >= 3 &&
                      CommonName(f, 0) == std::optional<std::string>("Software Signing") &&
                      CommonName(f, 1) == std::optional<std::string>(
                                              "Apple Code Signing Certification Authority"));
        case Op::AnchorHash: {
            // Decoded mainly as a range check: a non-null result proves that the index computed
            // below lies inside the chain.
            X509Ptr cert = Certificate(f, n.slot);
            if (!cert) return No();
            const std::string& der = f.chain[static_cast<std::size_t>(
                n.slot >= 0 ? n.slot : static_cast<int64_t>(f.chain.size()) + n.slot)];
            // Hashes the certificate's full DER encoding with SHA-1 and compares raw bytes, the
            // form in which both readers store the wanted hash.
            return Of(sigcheck::Digest(EVP_sha1(), der) == n.text);
        }
        case Op::InfoKeyValue:
        case Op::InfoKeyField:
            // Without this fact an absent key could not be told from an Info.plist that was not
            // supplied.
            if (!f.infoKnown) return Unknown("not understood: info keys");
            return Dictionary(n, f.infoPlist);
        case Op::EntitlementField:
            if (!f.entitlementsKnown) return Unknown("not understood: entitlements");
            return Dictionary(n, f.entitlements);
        case Op::CertField: {
            X509Ptr cert = Certificate(f, n.slot);
            if (!cert) return No();
            const auto values = NameValues(cert.get(), n.text);
            if (!values) return Unknown("not understood: certificate field " + n.text.substr(0, 40));
            // An empty list counts as absent, so "absent" holds and a comparison fails.
            return MatchValues(n, *values, !values->empty());
        }
        case Op::CertGeneric:
        case Op::CertPolicy: {
            X509Ptr cert = Certificate(f, n.slot);
            if (!cert) return No();
            // The extension or policy can be found but its content is not read here, so a
            // comparison with a value stays undecided.
            if (n.match != Match::Exists && n.match != Match::Absent) {
                return Unknown("not understood: a certificate field's value");
            }
            const bool present = n.op == Op::CertGeneric ? HasExtension(cert.get(), n.text)
                                                         : HasPolicy(cert.get(), n.text);
            return Of(n.match == Match::Exists ? present : !present);
        }
        case Op::Not: {
            const Outcome a = Eval(*n.a, f);
            // The negation of something undecided is undecided too, and keeps its reason.
            if (a.result == R::Unknown) return a;
            return Of(a.result == R::NotSatisfied);
        }
        case Op::And:
        case Op::Or: {
            // Three values: one side decides alone when it is false (and) or true (or).
            const R decides = n.op == Op::And ? R::NotSatisfied : R::Satisfied;
            const Outcome a = Eval(*n.a, f);
            if (a.result == decides) return a;
            const Outcome b = Eval(*n.b, f);
            // Unknown and false is false, because the second side settles it; Unknown and true
            // stays Unknown.
            if (b.result == decides) return b;
            // When neither side decides, an Unknown from the left is reported first. Otherwise the
            // right side's result is the result of both.
            if (a.result == R::Unknown) return a;
            return b;
        }
        default:
            return Unknown(std::string("not understood: ") + OpName(n.op));
    }
}

// ---- text out ------------------------------------------------------------------------

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Two lower-case digits a byte, in the notation that Next reads back as a Hash token.
std::string Hex(const std::string& bytes) {
    std::string out = "H\"";
    char h[3];
    for (const char c : bytes) {
        std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(c));
        out += h;
    }
    return out + '"';
}

// A key or field name bare when it reads back as one word, else quoted.
std::string Word(const std::string& s) {
    // Stricter than TextReader's WordChar: names with a star, slash, plus or dollar sign are
    // quoted although they would read back bare. An empty name needs quotes to be seen at all.
    const bool bare = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' ||
               c == '-';
    });
    return bare ? s : Quoted(s);
}

// Slot 0 and -1 get their names; other slots stay numbers, which SlotOf accepts.
std::string SlotText(int32_t slot) {
    return slot == 0 ? "leaf" : slot == -1 ? "root" : std::to_string(slot);
}

// The inverse of TextReader's MatchOf: the stars taken off there are put back, so EndsWith "abc"
// prints as = "*abc".
std::string MatchText(const RequirementNode& n) {
    switch (n.match) {
        case Match::Exists:
            // An extension's "exists" is printed as a comment. The reader skips it, finds no
            // operator, and takes that as "exists".
            return n.op == Op::CertGeneric ? " /* exists */" : " exists";
        case Match::Absent:
            return " absent";
        case Match::Equal:
            return " = " + Quoted(n.value);
        case Match::Contains:
            return " = " + Quoted("*" + n.value + "*");
        case Match::BeginsWith:
            return " = " + Quoted(n.value + "*");
        case Match::EndsWith:
            return " = " + Quoted("*" + n.value);
        case Match::LessThan:
            return " < " + Quoted(n.value);
        case Match::GreaterThan:
            return " > " + Quoted(n.value);
        case Match::LessEqual:
            return " <= " + Quoted(n.value);
        case Match::GreaterEqual:
            return " >= " + Quoted(n.value);
        default:
            return " /* a date */";
    }
}

// How tightly a term binds. Not and the leaves share the highest rank, so they are not put in
// parentheses.
int Precedence(Op op) { return op == Op::Or ? 1 : op == Op::And ? 2 : 3; }

// Prints a term in the language TextReader reads, recursing through its children.
std::string Print(const RequirementNode& n) {
    // Parentheses go round a child that binds more loosely than its parent: And over Or gives "(a
    // or b) and c", while Or over And gives "a and b or c". At equal rank they are left out, since
    // regrouping a chain of the same operator does not change its result.
    const auto side = [&](const RequirementNode& kid) {
        const std::string t = Print(kid);
        return Precedence(kid.op) < Precedence(n.op) ? "(" + t + ")" : t;
    };
    switch (n.op) {
        case Op::False:
            return "never";
        case Op::True:
            return "always";
        case Op::Ident:
            return "identifier " + Quoted(n.text);
        case Op::CDHash:
            return "cdhash " + Hex(n.text);
        case Op::AppleAnchor:
            return "anchor apple";
        case Op::AppleGenericAnchor:
            return "anchor apple generic";
        case Op::TrustedCerts:
            return "anchor trusted";
        case Op::AnchorHash:
            return "certificate " + SlotText(n.slot) + " = " + Hex(n.text);
        case Op::TrustedCert:
            return "certificate " + SlotText(n.slot) + " trusted";
        case Op::InfoKeyValue:
        case Op::InfoKeyField:
            return "info[" + Word(n.text) + "]" + MatchText(n);
        case Op::EntitlementField:
            // Entitlement keys are quoted in any case, unlike the info keys above.
            return "entitlement[" + Quoted(n.text) + "]" + MatchText(n);
        case Op::CertField:
            return "certificate " + SlotText(n.slot) + "[" + Word(n.text) + "]" + MatchText(n);
        case Op::CertGeneric:
            return "certificate " + SlotText(n.slot) + "[field." + n.text + "]" + MatchText(n);
        case Op::CertPolicy:
            return "certificate " + SlotText(n.slot) + "[policy." + n.text + "]" + MatchText(n);
        case Op::CertFieldDate:
            return "certificate " + SlotText(n.slot) + "[timestamp." + n.text + "]" + MatchText(n);
        case Op::NamedAnchor:
            return "anchor apple " + n.text;
        case Op::NamedCode:
            return "(" + n.text + ")";
        case Op::Platform:
            return "platform = " + std::to_string(n.number);
        case Op::Notarized:
            return "notarized";
        case Op::LegacyDevID:
            return "legacy";
        case Op::Not:
            return "!" + side(*n.a);
        case Op::And:
            return side(*n.a) + " and " + side(*n.b);
        case Op::Or:
            return side(*n.a) + " or " + side(*n.b);
    }
    return "?";
}

// ---- slices --------------------------------------------------------------------------

struct SliceRange {
    // Offset and length in bytes from the start of the file. A file with a single architecture
    // leaves the CPU fields at 0.
    uint64_t base = 0, size = 0;
    uint32_t cpuType = 0, cpuSubtype = 0;
};

// Lists the architectures of a Mach-O file. A universal file gives one range for each table entry,
// and anything else is taken as one slice covering the whole file. The result is empty when the
// file is shorter than eight bytes or its table is unusable.
std::vector<SliceRange> Slices(ByteSource& file) {
    const auto head = file.Read(0, 8);
    if (!head) return {};
    const uint32_t magic = Big32(*head, 0);
    // The two magics of universal files, the second with 64-bit offsets and sizes. These headers
    // are big-endian whatever the slices inside use.
    if (magic != 0xCAFEBABE && magic != 0xCAFEBABF) return {{0, file.Size(), 0, 0}};
    const bool wide = magic == 0xCAFEBABF;
    const uint32_t count = Big32(*head, 4);
    // Checked before the table is read, so the count cannot ask for an enormous read.
    if (count == 0 || count > kMaxUniversalSlices) return {};
    // An entry has five 32-bit fields, or in the wide form two 32-bit fields, two 64-bit ones and
    // two more of 32 bits.
    const std::size_t entry = wide ? 32 : 20;
    const auto table = file.Read(8, count * entry);
    if (!table) return {};
    std::vector<SliceRange> out;
    for (uint32_t k = 0; k < count; ++k) {
        const std::size_t at = k * entry;
        SliceRange s;
        s.cpuType = Big32(*table, at);
        s.cpuSubtype = Big32(*table, at + 4);
        if (wide) {
            s.base = (uint64_t{Big32(*table, at + 8)} << 32) | Big32(*table, at + 12);
            s.size = (uint64_t{Big32(*table, at + 16)} << 32) | Big32(*table, at + 20);
        } else {
            s.base = Big32(*table, at + 8);
            s.size = Big32(*table, at + 12);
        }
        // Written as a subtraction because base + size could wrap in the wide form. One range
        // outside the file discards the whole list.
        if (s.base > file.Size() || s.size > file.Size() - s.base) return {};
        out.push_back(s);
    }
    return out;
}

}  // namespace

// Returns the embedded certificates as DER, leaf first, each followed by its issuer. This puts
// them in order but does not verify them; GatherCodeFacts gets the verdict on trust from its
// caller. The list is empty when the data does not decode or holds no certificate for the first
// signer.
std::vector<std::string> CertificateChain(std::string_view cmsDer) {
    std::vector<std::string> chain;
    if (cmsDer.empty()) return chain;
    const auto* p = reinterpret_cast<const unsigned char*>(cmsDer.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cmsDer.size()));
    if (cms == nullptr) return chain;
    // The stack and its references belong to this function and are released at the end; `all` and
    // `used` just borrow from it.
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    std::vector<X509*> all;
    // At most 16 certificates are considered, which bounds the repeated search for issuers below.
    // A certificate beyond that is not found.
    for (int k = 0; certs != nullptr && k < sk_X509_num(certs) && k < 16; ++k) {
        all.push_back(sk_X509_value(certs, k));
    }
    // The leaf: the signer's certificate.
    X509* current = nullptr;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (signers != nullptr && sk_CMS_SignerInfo_num(signers) > 0) {
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
        for (X509* c : all)
            if (CMS_SignerInfo_cert_cmp(si, c) == 0) current = c;
    }
    std::vector<X509*> used;
    // Each round uses up one certificate that was not used before, so certificates that issue each
    // other in a circle still end the walk.
    while (current != nullptr && used.size() < all.size()) {
        used.push_back(current);
        unsigned char* der = nullptr;
        const int n = i2d_X509(current, &der);
        if (n > 0) chain.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
        X509* issuer = nullptr;
        // A self-issued certificate is the top of the chain. For others the issuer is looked for
        // among those not yet used; when several fit, the last one is taken.
        if (X509_check_issued(current, current) != X509_V_OK) {
            for (X509* c : all) {
                if (std::find(used.begin(), used.end(), c) == used.end() &&
                    X509_check_issued(c, current) == X509_V_OK) {
                    issuer = c;
                }
            }
        }
        current = issuer;
    }
    // Safe to release now that `chain` holds copies of the encodings.
    sk_X509_pop_free(certs, X509_free);
    CMS_ContentInfo_free(cms);
    return chain;
}

namespace {

// Reads one slice's signature into `region` and splits it into blobs; nullopt unless the slice is
// signed. The bytes stay with the caller, and GatherCodeFacts parses them a second time.
std::optional<sigcheck::Blobs> SliceBlobs(ByteSource& file, const SliceRange& s,
                                          std::string& region) {
    if (ReadSliceSignature(file, s.base, s.size, region) != EmbeddedStatus::Signed) {
        return std::nullopt;
    }
    return sigcheck::ParseBlobs(region);
}

}  // namespace

std::optional<Requirement> ParseRequirementText(std::string_view text, std::string& why) {
    why.clear();
    // Checked before parsing, so the work is bounded by the limit and not by the caller's input.
    if (text.size() > kMaxRequirementBytes) {
        why = "over " + std::to_string(kMaxRequirementBytes / 1024) + " KiB";
        return std::nullopt;
    }
    TextReader reader(text, why);
    NodePtr root = reader.Whole();
    if (!root) {
        if (why.empty()) why = "malformed";
        return std::nullopt;
    }
    return Requirement{std::move(root)};
}

// Checks the 12-byte header of magic, length and form, then reads the expression after it. The
// length counts the header. Bytes beyond it are ignored, which DesignatedRequirementOf relies on
// when it passes everything from an offset to the end of the set.
std::optional<Requirement> ParseRequirementBlob(std::string_view blob, std::string& why) {
    why.clear();
    if (blob.size() < 12 || Big32(blob, 0) != kRequirementMagic) {
        why = "malformed";
        return std::nullopt;
    }
    const uint32_t length = Big32(blob, 4);
    if (length < 12 || length > blob.size() || length > kMaxRequirementBytes) {
        why = "malformed";
        return std::nullopt;
    }
    if (Big32(blob, 8) != kExpressionForm) {
        why = "not understood: form " + std::to_string(Big32(blob, 8));
        return std::nullopt;
    }
    BlobReader reader(blob.substr(12, length - 12), why);
    NodePtr root = reader.Expr(0);
    if (!root) {
        if (why.empty()) why = "malformed";
        return std::nullopt;
    }
    return Requirement{std::move(root)};
}

// Finds the designated requirement in a set. The result has three kinds: a requirement, nullopt
// with a reason when the data is bad, and nullopt with an empty reason when the set has none.
// DesignatedRequirementText depends on the difference.
std::optional<Requirement> DesignatedRequirementOf(std::string_view set, std::string& why) {
    why.clear();
    if (set.size() < 12 || Big32(set, 0) != kRequirementSetMagic) {
        why = "malformed";
        return std::nullopt;
    }
    const uint32_t length = Big32(set, 4);
    const uint32_t count = Big32(set, 8);
    // Dividing avoids the overflow that 12 + 8 * count could have. The test for 12 must come
    // first, or length - 12 would wrap. A set of 28 bytes has room for (28 - 12) / 8 = 2 entries.
    if (length > set.size() || length < 12 || count > (length - 12) / 8) {
        why = "malformed";
        return std::nullopt;
    }
    set = set.substr(0, length);
    for (uint32_t k = 0; k < count; ++k) {
        // Entries of eight bytes start at offset 12: the type, then the requirement's offset,
        // counted from the start of the set.
        const uint32_t type = Big32(set, 12 + 8 * k);
        const uint32_t offset = Big32(set, 16 + 8 * k);
        if (type != kDesignatedType) continue;
        // An offset equal to the size passes and yields an empty blob, which ParseRequirementBlob
        // refuses.
        if (offset > set.size()) {
            why = "malformed";
            return std::nullopt;
        }
        return ParseRequirementBlob(set.substr(offset), why);
    }
    return std::nullopt;
}

RequirementOutcome Evaluate(const Requirement& requirement, const CodeFacts& facts) {
    // An empty requirement is undecided and not a failure to satisfy.
    if (!requirement.root) return {R::Unknown, "malformed"};
    Outcome o = Eval(*requirement.root, facts);
    return {o.result, std::move(o.why)};
}

// Text that does not parse gives Unknown with the parser's reason, so a caller can tell it from
// code that fails the requirement.
RequirementOutcome EvaluateRequirementText(std::string_view text, const CodeFacts& facts) {
    std::string why;
    const auto requirement = ParseRequirementText(text, why);
    if (!requirement) return {R::Unknown, why};
    return Evaluate(*requirement, facts);
}

std::string RequirementText(const Requirement& requirement) {
    return requirement.root ? Print(*requirement.root) : std::string();
}

// Gathers the facts for each architecture, in file order. It is all or nothing: one slice that is
// unsigned or cannot be parsed empties the result, so a caller does not judge a file by some of
// its slices.
std::vector<CodeFacts> GatherCodeFacts(ByteSource& file, std::string_view infoPlist,
                                       bool verifiedToRoot) {
    std::vector<CodeFacts> out;
    for (const SliceRange& s : Slices(file)) {
        std::string region;
        const auto blobs = SliceBlobs(file, s, region);
        // Must follow SliceBlobs, which fills `region`.
        const auto parsed = ParseSuperBlob(region);
        if (!blobs || !parsed) return {};
        CodeFacts f;
        f.identifier = parsed->codeDirectory.identifier;
        // A signature can hold several code directories, each with a hash of its own; a
        // requirement may name any of them. One without a known digest is left out.
        for (const auto& [slot, d] : blobs->directories) {
            if (d.md != nullptr) f.cdHashes.push_back(sigcheck::Digest(d.md, d.blob));
        }
        if (blobs->cms) f.chain = CertificateChain(*blobs->cms);
        // The caller's verdict applies to all slices, but a slice without certificates, such as ad
        // hoc code, does not get it.
        f.appleRoot = verifiedToRoot && !f.chain.empty();
        f.infoPlist = std::string(infoPlist);
        if (parsed->entitlements) f.entitlements = *parsed->entitlements;
        out.push_back(std::move(f));
    }
    return out;
}

// The designated requirement of one slice as text. An empty result with an empty reason means
// there is nothing to report; with a reason, the signature's own requirements could not be read.
std::string DesignatedRequirementText(ByteSource& file, std::string& why) {
    why.clear();
    const std::vector<SliceRange> slices = Slices(file);
    std::vector<SliceHeader> headers;
    // Built in the same order as `slices`, so the index PickSlice returns is valid for both.
    for (const SliceRange& s : slices) headers.push_back({s.cpuType, s.cpuSubtype});
    const auto pick = PickSlice(headers);
    if (!pick) return {};
    std::string region;
    const auto blobs = SliceBlobs(file, slices[*pick], region);
    if (!blobs) return {};
    if (blobs->requirements()) {
        const auto dr = DesignatedRequirementOf(*blobs->requirements(), why);
        if (dr) return RequirementText(*dr);
        // A reason means that the stored requirement is damaged or not understood. Falling through
        // to the CDHash would hide that.
        if (!why.empty()) return {};
    }
    // Ad hoc code without one is designated by its own CDHash.
    const bool signedByCertificate = blobs->cms && !blobs->cms->empty();
    // Code signed with a certificate but without a stored requirement gets no substitute.
    if (signedByCertificate || blobs->directories.empty()) return {};
    const sigcheck::Directory& d = blobs->directories.front().second;
    if (d.md == nullptr) return {};
    // Cut to 20 bytes, or 40 hex digits, whatever the digest; a 32-byte SHA-256 hash loses its
    // last 12. Eval compares by prefix, so the shortened hash still matches the full one.
    return "cdhash " + Hex(sigcheck::Digest(d.md, d.blob).substr(0, 20));
}

// Finds the bundle's main executable through its Info.plist and returns its designated
// requirement. Files are opened relative to the bundle's folder descriptor. Each failure gives an
// empty string, and the reason is not passed on.
std::string BundleDesignatedRequirement(const std::string& bundlePath) {
    const BundleFolder bundle(bundlePath);
    if (!bundle.ok()) return {};
    std::string info;
    if (ReadFileInFolder(bundle.fd(), "Contents/Info.plist", kMaxPlistBytes, info) !=
        HashStatus::Ok) {
        return {};
    }
    const auto name = InfoDictionary::FromBytes(info).String("CFBundleExecutable");
    // The name must be a single entry of Contents/MacOS/, since it is appended to that path below;
    // a slash or a dot name could lead elsewhere.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." ||
        *name == "..") {
        return {};
    }
    int fd = -1;
    if (OpenInFolder(bundle.fd(), "Contents/MacOS/" + *name, fd) != OpenStatus::Ok) return {};
    DescriptorSource file(fd);
    if (!file.ok()) return {};
    std::string why;
    return DesignatedRequirementText(file, why);
}

}  // namespace pivra
