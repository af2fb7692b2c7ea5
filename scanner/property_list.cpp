#include "scanner/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "scanner/file_access.h"
#include "text/decimal_text.h"
#include "text/utf16.h"

namespace pivra {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

bool StartsWith(std::string_view s, std::size_t at, std::string_view prefix) {
    return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Counts open <array> and <dict> elements. Comments, CDATA, processing instructions and
// declarations are skipped whole, as a parser skips them; a tag ends at its ">" or before
// the next "<", so an element cannot hide inside a broken tag.
PlistCheck CheckXmlDepth(std::string_view s) {
    int depth = 0;
    std::size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        std::string_view closer;
        if (StartsWith(s, i, "<!--")) {
            closer = "-->";
        } else if (StartsWith(s, i, "<![CDATA[")) {
            closer = "]]>";
        } else if (StartsWith(s, i, "<?")) {
            closer = "?>";
        } else if (StartsWith(s, i, "<!")) {
            closer = ">";
        }
        if (!closer.empty()) {
            const std::size_t end = s.find(closer, i + 2);
            if (end == std::string_view::npos) return PlistCheck::Malformed;
            i = end + closer.size();
            continue;
        }
        const bool closing = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t nameEnd = i + 1 + (closing ? 1 : 0);
        const std::size_t nameStart = nameEnd;
        while (nameEnd < s.size() && IsNameChar(s[nameEnd])) ++nameEnd;
        const std::string_view name = s.substr(nameStart, nameEnd - nameStart);
        const std::size_t end = s.find_first_of("<>", nameEnd);
        if (end == std::string_view::npos) return PlistCheck::Malformed;
        const bool selfClosing = s[end] == '>' && end > nameEnd && s[end - 1] == '/';
        if (name == "array" || name == "dict") {
            if (closing) {
                if (depth > 0) --depth;
            } else if (!selfClosing && ++depth > kMaxPlistDepth) {
                return PlistCheck::TooDeep;
            }
        }
        i = s[end] == '>' ? end + 1 : end;
    }
    return PlistCheck::Ok;
}

uint64_t ReadBigEndian(const unsigned char* p, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

// The trailer of a binary list: sizes, object count, top object and where the offset table is.
struct BinaryLayout {
    const unsigned char* data = nullptr;
    std::size_t offsetSize = 0;
    std::size_t refSize = 0;
    uint64_t count = 0;
    uint64_t top = 0;
    uint64_t tableOffset = 0;

    uint64_t OffsetOf(uint64_t index) const {
        return ReadBigEndian(data + tableOffset + index * offsetSize, offsetSize);
    }
    uint64_t RefAt(uint64_t at) const { return ReadBigEndian(data + at, refSize); }
};

// False when the trailer's sizes, counts or table position do not fit the file.
bool ReadBinaryLayout(std::string_view s, BinaryLayout& l) {
    constexpr std::size_t kTrailer = 32;
    if (s.size() < kBinaryMagic.size() + kTrailer) return false;
    l.data = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* trailer = l.data + s.size() - kTrailer;
    l.offsetSize = trailer[6];
    l.refSize = trailer[7];
    l.count = ReadBigEndian(trailer + 8, 8);
    l.top = ReadBigEndian(trailer + 16, 8);
    l.tableOffset = ReadBigEndian(trailer + 24, 8);
    const uint64_t tableLimit = s.size() - kTrailer;
    if (l.offsetSize < 1 || l.offsetSize > 8 || l.refSize < 1 || l.refSize > 8) return false;
    return l.count != 0 && l.top < l.count && l.tableOffset >= kBinaryMagic.size() &&
           l.tableOffset <= tableLimit && l.count <= (tableLimit - l.tableOffset) / l.offsetSize &&
           l.count <= l.tableOffset - kBinaryMagic.size();
}

struct ObjectHeader {
    unsigned kind = 0;   // the marker's high nibble
    uint64_t count = 0;  // elements of a string or container
    uint64_t at = 0;     // offset of the first element
};

// Reads the marker of object `index` and, for strings and containers, its element count (the
// low nibble, or an integer object after the marker). False when the object's offset or its
// count leaves the object area; the elements themselves are not checked.
bool ReadObjectHeader(const BinaryLayout& l, uint64_t index, ObjectHeader& h) {
    const uint64_t offset = l.OffsetOf(index);
    if (offset < kBinaryMagic.size() || offset >= l.tableOffset) return false;
    const unsigned char marker = l.data[offset];
    h.kind = marker >> 4;
    h.count = marker & 0x0F;
    h.at = offset + 1;
    const bool counted = h.kind == 0x5 || h.kind == 0x6 || h.kind == 0xA || h.kind == 0xC ||
                         h.kind == 0xD;
    if (!counted || h.count != 0x0F) return true;
    if (h.at >= l.tableOffset) return false;
    const unsigned char intMarker = l.data[h.at];
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
    const uint64_t width = uint64_t{1} << (intMarker & 0x0F);
    if (width > l.tableOffset - h.at - 1) return false;
    h.count = ReadBigEndian(l.data + h.at + 1, width);
    h.at += 1 + width;
    return true;
}

// Walks the object graph of a binary list from its top object, depth first with an explicit
// stack: every offset and reference must lie inside the file, no object may contain itself,
// and the nesting and the expanded node count stay within the limits. `cutText`, when given,
// receives one flag per object: an 8-bit string holding a zero byte, or a container that
// holds one at any depth.
PlistCheck CheckBinaryShape(std::string_view s, std::vector<uint8_t>* cutText = nullptr) {
    BinaryLayout layout;
    if (!ReadBinaryLayout(s, layout)) return PlistCheck::Malformed;
    const unsigned char* data = layout.data;
    const std::size_t refSize = layout.refSize;
    const uint64_t count = layout.count;
    const uint64_t top = layout.top;
    const uint64_t tableOffset = layout.tableOffset;
    std::vector<uint8_t> cut(cutText != nullptr ? count : 0, 0);

    struct Container {
        uint64_t refs = 0;   // offset of the first reference
        uint64_t slots = 0;  // references to follow
    };
    // Reads object `index`: false when its offset or its references leave the object area.
    bool nulInText = false;
    auto inspect = [&](uint64_t index, bool& isContainer, Container& c) -> bool {
        ObjectHeader h;
        if (!ReadObjectHeader(layout, index, h)) return false;
        const unsigned kind = h.kind;
        const uint64_t n = h.count;
        const uint64_t at = h.at;
        isContainer = kind == 0xA || kind == 0xC || kind == 0xD;
        // libplist 2.3 and later read the null object that 2.2 refuses; it has no XML form,
        // so it stays refused whatever the library.
        if (kind == 0x0 && h.count == 0x0) return false;
        const bool utf16 = kind == 0x6;
        const bool ascii = kind == 0x5;
        if (!isContainer && !utf16 && !ascii) return true;
        if (ascii) {
            if (n > tableOffset - at) return false;
            if (cutText != nullptr) cut[index] = std::memchr(data + at, 0, n) != nullptr;
            return true;
        }
        if (utf16) {
            // libplist aborts on a UTF-16 dictionary key holding U+0000; no real list has one.
            if (n > (tableOffset - at) / 2) return false;
            for (uint64_t i = 0; i < n; ++i) {
                if (data[at + 2 * i] == 0 && data[at + 2 * i + 1] == 0) {
                    nulInText = true;
                    return false;
                }
            }
            return true;
        }
        const uint64_t slots = kind == 0xD ? 2 * std::min<uint64_t>(n, tableOffset) : n;
        if (n > tableOffset || slots > (tableOffset - at) / refSize) return false;
        c.refs = at;
        c.slots = slots;
        return true;
    };

    enum : unsigned char { kUnseen = 0, kOpen = 1, kDone = 2 };
    std::vector<unsigned char> state(count, kUnseen);
    std::vector<int> depthOf(count, 0);
    std::vector<uint64_t> nodesOf(count, 0);
    struct Frame {
        uint64_t index;
        Container c;
        uint64_t next = 0;
        int childDepth = 0;
        uint64_t nodes = 1;
        bool cut = false;
    };
    std::vector<Frame> stack;

    bool isContainer = false;
    Container c;
    auto refused = [&] { return nulInText ? PlistCheck::NulInText : PlistCheck::Malformed; };
    if (!inspect(top, isContainer, c)) return refused();
    if (!isContainer) {
        if (cutText != nullptr) *cutText = std::move(cut);
        return PlistCheck::Ok;
    }
    state[top] = kOpen;
    stack.push_back({top, c});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.c.slots) {
            const uint64_t child = ReadBigEndian(data + f.c.refs + f.next * refSize, refSize);
            ++f.next;
            if (child >= count) return PlistCheck::Malformed;
            if (state[child] == kOpen) return PlistCheck::TooDeep;  // contains itself
            if (state[child] == kUnseen) {
                if (!inspect(child, isContainer, c)) return refused();
                if (isContainer) {
                    if (static_cast<int>(stack.size()) >= kMaxPlistDepth) {
                        return PlistCheck::TooDeep;
                    }
                    state[child] = kOpen;
                    stack.push_back({child, c});
                    continue;
                }
                state[child] = kDone;
                nodesOf[child] = 1;
            }
            f.childDepth = std::max(f.childDepth, depthOf[child]);
            f.cut = f.cut || (cutText != nullptr && cut[child]);
            f.nodes = std::min(f.nodes + nodesOf[child], kMaxPlistNodes + 1);
        } else {
            const Frame done = f;
            stack.pop_back();
            state[done.index] = kDone;
            depthOf[done.index] = done.childDepth + 1;
            nodesOf[done.index] = done.nodes;
            if (cutText != nullptr) cut[done.index] = done.cut;
            if (done.childDepth + 1 > kMaxPlistDepth) return PlistCheck::TooDeep;
            if (done.nodes > kMaxPlistNodes) return PlistCheck::TooManyNodes;
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.childDepth = std::max(parent.childDepth, depthOf[done.index]);
                parent.nodes = std::min(parent.nodes + done.nodes, kMaxPlistNodes + 1);
                parent.cut = parent.cut || done.cut;
            }
        }
    }
    if (cutText != nullptr) *cutText = std::move(cut);
    return PlistCheck::Ok;
}

// Cut strings put back whole per list; past this the rest stay cut. libplist replaces an
// element by walking its container from the start, so a hostile list of many cut strings
// would otherwise cost quadratic time.
constexpr int kMaxRestoredStrings = 128;

// A string node holding the whole text. libplist keeps the length of UTF-16 text, so the
// text is handed to it as a one-object list of UTF-16 units (invalid UTF-8 becomes U+FFFD,
// as it would when the value is read).
plist_t WholeStringNode(std::string_view bytes) {
    const std::u16string units = ToUtf16(bytes);
    std::string list(kBinaryMagic);
    list += '\x6F';  // UTF-16 text, count in the integer that follows
    list += '\x13';  // an 8-byte integer
    for (int k = 7; k >= 0; --k) list += static_cast<char>(uint64_t{units.size()} >> (8 * k));
    for (const char16_t u : units) {
        list += static_cast<char>(u >> 8);
        list += static_cast<char>(u & 0xFF);
    }
    const uint64_t table = list.size();
    list += std::string(7, '\0') + static_cast<char>(kBinaryMagic.size());  // offset of object 0
    std::string trailer(32, '\0');
    trailer[6] = 8;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 1;  // one object, the top one (0)
    for (int k = 0; k < 8; ++k) trailer[24 + k] = static_cast<char>(table >> (56 - 8 * k));
    list += trailer;
    if (list.size() > UINT32_MAX) return nullptr;
    plist_t node = nullptr;
    plist_from_bin(list.data(), static_cast<uint32_t>(list.size()), &node);
    if (node != nullptr && plist_get_node_type(node) != PLIST_STRING) {
        plist_free(node);
        node = nullptr;
    }
    return node;
}

// libplist measures an 8-bit string of a binary list up to its first zero byte, so the rest of
// a text holding U+0000 is lost. Walks the parsed tree beside the object graph, entering only
// objects flagged in `cutText`, and puts whole strings in place of the cut values (dictionary
// keys stay as they are: they are looked up as C strings).
void RestoreCutText(std::string_view bytes, const std::vector<uint8_t>& cutText, plist_t& root) {
    BinaryLayout l;
    if (!ReadBinaryLayout(bytes, l) || cutText.size() != l.count) return;
    int budget = kMaxRestoredStrings;
    // The whole text of string object `index`, or null when it is not a cut string.
    auto whole = [&](uint64_t index) -> plist_t {
        ObjectHeader h;
        if (budget <= 0 || !ReadObjectHeader(l, index, h) || h.kind != 0x5 ||
            h.count > l.tableOffset - h.at) {
            return nullptr;
        }
        --budget;
        return WholeStringNode(
            std::string_view(reinterpret_cast<const char*>(l.data + h.at), h.count));
    };
    if (!cutText[l.top]) return;
    if (plist_get_node_type(root) == PLIST_STRING) {
        if (plist_t node = whole(l.top)) {
            plist_free(root);
            root = node;
        }
        return;
    }
    // Children are reached through the iterators: libplist finds an element by index by
    // walking from the first one.
    std::vector<std::pair<plist_t, uint64_t>> stack = {{root, l.top}};
    while (!stack.empty() && budget > 0) {
        const auto [node, index] = stack.back();
        stack.pop_back();
        ObjectHeader h;
        if (!ReadObjectHeader(l, index, h)) continue;
        const plist_type type = plist_get_node_type(node);
        if ((h.kind == 0xA || h.kind == 0xC) && type == PLIST_ARRAY &&
            plist_array_get_size(node) == h.count) {
            std::vector<std::pair<uint32_t, uint64_t>> cut;  // position, object
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (uint32_t k = 0; k < h.count; ++k) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (item == nullptr) break;
                const uint64_t child = l.RefAt(h.at + k * l.refSize);
                if (child >= l.count || !cutText[child]) continue;
                if (plist_get_node_type(item) == PLIST_STRING) {
                    cut.emplace_back(k, child);
                } else {
                    stack.emplace_back(item, child);
                }
            }
            std::free(it);
            for (const auto& [k, child] : cut) {
                if (plist_t replacement = whole(child)) plist_array_set_item(node, replacement, k);
            }
        } else if (h.kind == 0xD && type == PLIST_DICT && plist_dict_get_size(node) == h.count) {
            // Entries come in file order: the j-th value is the j-th of the second half of
            // the references.
            std::vector<std::pair<std::string, uint64_t>> cut;  // key, object
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (uint64_t j = 0; j < h.count; ++j) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                const uint64_t child = l.RefAt(h.at + (h.count + j) * l.refSize);
                if (value != nullptr && key != nullptr && child < l.count && cutText[child]) {
                    if (plist_get_node_type(value) != PLIST_STRING) {
                        stack.emplace_back(value, child);
                    } else if (cut.size() < static_cast<std::size_t>(budget) &&
                               plist_dict_get_item(node, key) == value) {
                        // Only the entry a lookup of its key finds: a duplicate key, or a key
                        // cut at its own zero byte, would lead elsewhere.
                        cut.emplace_back(key, child);
                    }
                }
                std::free(key);
                if (value == nullptr) break;
            }
            std::free(it);
            for (const auto& [key, child] : cut) {
                if (plist_t replacement = whole(child)) {
                    plist_dict_set_item(node, key.c_str(), replacement);
                }
            }
        }
    }
}

// libplist 2.3 and later read a top-level dictionary whose one entry is an integer under
// "CF$UID" as a UID (the keyed archiver's form of one), where 2.2 keeps the dictionary; the
// newer reading, whatever the library.
plist_t UidFromLoneEntry(plist_t root) {
    if (plist_get_node_type(root) != PLIST_DICT || plist_dict_get_size(root) != 1) return root;
    const plist_t value = plist_dict_get_item(root, "CF$UID");
    if (value == nullptr || plist_get_node_type(value) != PLIST_UINT) return root;
    uint64_t uid = 0;
    plist_get_uint_val(value, &uid);
    plist_free(root);
    return plist_new_uid(uid);
}

void AppendValueText(plist_t node, int depth, std::string& out);

// Property-list dates count seconds from 2001-01-01 UTC.
constexpr int64_t kMacEpoch = 978307200;

// The whole seconds (toward zero) from 2001 to a date node. libplist before 2.7 reports them in
// 32 bits only, turning a date outside that range into an arbitrary value; such dates count as
// unreadable with every library version, so the same list gives the same text everywhere.
bool DateSince2001(plist_t node, int64_t& since2001) {
#if PIVRA_HAVE_PLIST_UNIX_DATE
    int64_t unixSeconds = 0;
    plist_get_unix_date_val(node, &unixSeconds);
    // Unsigned: the library's own sum may already have wrapped for absurd dates.
    since2001 =
        static_cast<int64_t>(static_cast<uint64_t>(unixSeconds) - static_cast<uint64_t>(kMacEpoch));
#else
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(node, &sec, &usec);
    since2001 = sec;
#endif
    // Both ends are what a 32-bit conversion gives for a value out of range.
    return since2001 > INT32_MIN && since2001 < INT32_MAX;
}

void AppendHex(const char* p, uint64_t n, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr uint64_t kShown = 1024;  // only substrings of it are ever looked at
    out += '<';
    for (uint64_t k = 0; k < std::min(n, kShown); ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    if (n > kShown) out += "...";
    out += '>';
}

void AppendValueText(plist_t node, int depth, std::string& out) {
    if (node == nullptr) return;
    // Lists from ParsePlist are never this deep; this guards lists built elsewhere.
    if (depth > kMaxPlistDepth) {
        out += "...";
        return;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t n = 0;
            const char* p = plist_get_string_ptr(node, &n);
            if (p == nullptr || n == 0) {
                out += "Unnamed";
            } else {
                out.append(p, n);
            }
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out += b ? "1" : "0";
            break;
        }
        case PLIST_UINT: {
            // The binary format stores signed 64-bit integers, so negative values show as such.
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            out += std::to_string(static_cast<int64_t>(v));
            break;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            out += ShortestDecimalText(v);
            break;
        }
        case PLIST_DATE: {
            int64_t since2001 = 0;
            if (!DateSince2001(node, since2001)) break;
            const std::time_t when = static_cast<std::time_t>(since2001 + kMacEpoch);
            std::tm tm{};
            char buffer[64];
            if (gmtime_r(&when, &tm) != nullptr &&
                std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm) > 0) {
                out += buffer;
            }
            break;
        }
        case PLIST_DATA: {
            uint64_t n = 0;
            const char* p = plist_get_data_ptr(node, &n);
            AppendHex(p, p == nullptr ? 0 : n, out);
            break;
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            out += std::to_string(v);
            break;
        }
        case PLIST_ARRAY: {
            // Through the iterator: an element by index is found by walking from the first.
            out += '(';
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (bool first = true; it != nullptr; first = false) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (item == nullptr) break;
                if (!first) out += ", ";
                AppendValueText(item, depth + 1, out);
            }
            std::free(it);
            out += ')';
            break;
        }
        case PLIST_DICT: {
            out += '{';
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool first = true;
            while (it != nullptr) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (value == nullptr) {
                    std::free(key);
                    break;
                }
                if (!first) out += "; ";
                first = false;
                if (key != nullptr) out += key;
                out += " = ";
                AppendValueText(value, depth + 1, out);
                std::free(key);
            }
            std::free(it);
            out += '}';
            break;
        }
        default:
            break;
    }
}

}  // namespace

PlistCheck CheckPlistShape(std::string_view bytes) {
    if (bytes.empty()) return PlistCheck::Empty;
    if (bytes.size() > kMaxPlistBytes) return PlistCheck::TooLarge;
    if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) return CheckBinaryShape(bytes);
    return CheckXmlDepth(bytes);
}

void PlistDeleter::operator()(void* node) const {
    plist_free(static_cast<plist_t>(node));
}

PlistPtr ParsePlist(std::string_view bytes, PlistCheck* check) {
    return ParsePlist(bytes, check, kMaxPlistBytes);
}

PlistPtr ParsePlist(std::string_view bytes, PlistCheck* check, std::size_t maxBytes) {
    const bool binary = bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic;
    std::vector<uint8_t> cutText;
    PlistCheck result = PlistCheck::Empty;
    if (bytes.empty()) {
        result = PlistCheck::Empty;
    } else if (bytes.size() > maxBytes || bytes.size() > UINT32_MAX) {
        result = PlistCheck::TooLarge;
    } else if (binary) {
        result = CheckBinaryShape(bytes, &cutText);
    } else {
        result = CheckXmlDepth(bytes);
    }
    plist_t node = nullptr;
    if (result == PlistCheck::Ok) {
        const auto length = static_cast<uint32_t>(bytes.size());  // at most maxBytes
        if (binary) {
            plist_from_bin(bytes.data(), length, &node);
            if (node != nullptr) RestoreCutText(bytes, cutText, node);
        } else {
            plist_from_xml(bytes.data(), length, &node);
            if (node != nullptr) node = UidFromLoneEntry(node);
        }
        if (node == nullptr) result = PlistCheck::Malformed;
    }
    if (check != nullptr) *check = result;
    return PlistPtr(node);
}

std::string PlistToXml(const void* node) {
    if (node == nullptr) return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(const_cast<plist_t>(node), &xml, &length);
    std::string text;
    if (xml != nullptr) text.assign(xml, length);
#if PIVRA_HAVE_PLIST_MEM_FREE
    plist_mem_free(xml);
#else
    plist_to_xml_free(xml);
#endif
    return text;
}

std::string PlistValueText(const void* node) {
    std::string out;
    AppendValueText(const_cast<plist_t>(node), 0, out);
    return out;
}

std::string PlutilXmlText(const std::string& file) {
    std::string bytes;
    switch (ReadRegularFile(file, kMaxPlistBytes, bytes)) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::TooLarge:
            return file + ": Property List error: The file is too large to be read\n";
        default:
            return file + ": file does not exist or is not readable or is not a regular file\n";
    }
    PlistCheck check = PlistCheck::Ok;
    PlistPtr list = ParsePlist(bytes, &check);
    if (list) return PlistToXml(list.get());
    switch (check) {
        case PlistCheck::Empty:
            return file + ": Property List error: Cannot parse a NULL or zero-length data\n";
        case PlistCheck::TooDeep:
            return file + ": Property List error: Too many nested arrays or dictionaries\n";
        case PlistCheck::TooManyNodes:
            return file + ": Property List error: Too many objects\n";
        default:
            return file + ": Property List error: Unexpected character or malformed data\n";
    }
}

}  // namespace pivra
