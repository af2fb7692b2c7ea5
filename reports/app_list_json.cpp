/*
 * Writes app records as a JSON array, building each object in a string before sending it to the
 * stream. The ordinary keys come from the shared field table, and the optional groups are added
 * after them in a fixed order: signature, components, updates. A small object writer takes care of
 * braces, commas and indentation, and string values pass through one escaping routine that the
 * public escape function also uses. JsonReadBack applies the two changes that escaping makes for
 * good, so its result is what a reader of the file would see.
 */
#include "reports/app_list_json.h"

#include <charconv>

#include "reports/app_list_components.h"
#include "reports/app_list_fields.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// Appends the escaped text (see JsonEscape). Most values are plain ASCII without a quote,
// a backslash or a control character: those are copied in one piece.
void AppendEscaped(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    bool plain = true, ascii = true;
    for (const char ch : utf8) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and pass for
        // control characters.
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80) {
            ascii = false;
            plain = false;
            // One non-ASCII byte settles both flags, so the rest need not be looked at.
            break;
        }
        if (u < 0x20 || ch == '"' || ch == '\\') plain = false;
    }
    if (plain) {
        out += utf8;
        return;
    }
    // Valid UTF-8 is unchanged by the sanitizer; only non-ASCII text can need it.
    std::string sanitized;
    // The view may be pointed at the sanitized copy, which is declared outside the if so that it
    // lives through the loop.
    std::string_view text = utf8;
    if (!ascii) {
        sanitized = SanitizeUtf8(utf8);
        text = sanitized;
    }
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            // Dropped without a trace, so CR LF becomes a single \n.
            case '\r':
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += ch;
                }
        }
    }
}

void AppendNumber(std::string& out, int64_t value) {
    // The longest int64_t text has 20 characters, a minus sign and 19 digits, so the conversion
    // always fits. It adds no terminating zero, which is why the end pointer is used.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

std::string JsonEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    AppendEscaped(out, utf8);
    return out;
}

std::string JsonReadBack(std::string_view utf8) {
    std::string text = SanitizeUtf8(utf8);
    // The quote, backslash and control escapes are undone by a JSON reader, so only the repaired
    // bytes and the lost carriage returns make a difference.
    std::erase(text, '\r');
    return text;
}

namespace {

// Appends one object to a string it does not own. The opening brace is written together with the
// first key, so at least one key must be written before Close.
class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) {}
    void Text(const char* key, std::string_view value) {
        Key(key);
        out_ += '"';
        AppendEscaped(out_, value);
        out_ += '"';
    }
    void Number(const char* key, int64_t value) {
        Key(key);
        AppendNumber(out_, value);
    }
    void DigitText(const char* key, int64_t value) {
        Key(key);
        out_ += '"';
        AppendNumber(out_, value);
        out_ += '"';
    }
    // A value already in JSON form.
    void Raw(const char* key, std::string_view json) {
        Key(key);
        out_ += json;
    }
    void Close() { out_ += "\n  }\n"; }

  private:
    void Key(const char* key) {
        // The comma goes before a key and not after a value, so the last key has none behind it.
        // Keys are copied without escaping and must not need it.
        out_ += first_ ? "  {\n" : ",\n";
        first_ = false;
        out_ += "    \"";
        out_ += key;
        out_ += "\": ";
    }
    std::string& out_;
    bool first_ = true;
};

}  // namespace

bool WriteAppListJson(std::ostream& out, const RecordList& records, const AppListOptions& options) {
    // The hex escape ends at the bracket, which is not a hex digit, so the mark stays three bytes.
    out << "\xEF\xBB\xBF[\n";
    std::string obj;
    bool firstRecord = true;
    for (const AppRecord& r : records) {
        obj.clear();
        // The separator belongs to the later object, so no comma follows the last one.
        if (!firstRecord) obj += ",\n";
        firstRecord = false;
        ObjectWriter w(obj);
        for (const AppListField& field : AppListFields(options.launchAgents)) {
            // A kind without a case here would leave its key out of the object.
            switch (field.kind) {
                case AppListField::kText:
                    // The AppleScript word too: a stray quote in it must not break the file.
                    w.Text(field.key, field.text(r));
                    break;
                case AppListField::kNumber:
                    w.Number(field.key, field.number(r));
                    break;
                case AppListField::kDigitText:
                    w.DigitText(field.key, field.number(r));
                    break;
            }
        }
        if (options.signatureCheck) w.Text("SignatureCheck", r.Facts.SignatureCheck);
        if (options.components) {
            // These values are JSON already; escaping them as text would spoil their structure.
            for (const auto& [key, json] : ComponentJsonKeys(r.Facts)) w.Raw(key, json);
        }
        if (options.updates) {
            w.Text("UpdateStatus", r.Facts.UpdateStatus);
            w.Text("LatestVersion", r.Facts.LatestVersion);
            w.Text("UpdateSource", r.Facts.UpdateSource);
            // With --components the key is already there.
            if (!options.components)
                w.Number("UpdateFeedInsecure", r.Facts.UpdateFeedInsecure != 0);
            w.Text("UpdateFailure", r.Facts.UpdateFailure);
        }
        w.Close();
        out << obj;
        // Leaves without the closing bracket, so the output of a failed run is not a complete
        // array.
        if (!out) return false;
    }
    out << "]\n";
    return static_cast<bool>(out);
}

}  // namespace pivra
