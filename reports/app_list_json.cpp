#include "reports/app_list_json.h"

#include "reports/app_list_fields.h"
#include "text/utf16.h"

namespace pivra {

std::string JsonEscape(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = SanitizeUtf8(utf8);
    std::string out;
    out.reserve(text.size() + 8);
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
    return out;
}

std::string JsonReadBack(std::string_view utf8) {
    std::string text = SanitizeUtf8(utf8);
    std::erase(text, '\r');
    return text;
}

namespace {

class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) {}
    void Text(const char* key, std::string_view value) {
        Key(key);
        out_ += '"' + JsonEscape(value) + '"';
    }
    void Number(const char* key, int64_t value) {
        Key(key);
        out_ += std::to_string(value);
    }
    void Close() { out_ += "\n  }\n"; }

  private:
    void Key(const char* key) {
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
    out << "\xEF\xBB\xBF[\n";
    std::string obj;
    bool firstRecord = true;
    for (const AppRecord& r : records) {
        obj.clear();
        if (!firstRecord) obj += ",\n";
        firstRecord = false;
        ObjectWriter w(obj);
        for (const AppListField& field : AppListFields(options.launchAgents)) {
            switch (field.kind) {
                case AppListField::kText:
                    // The AppleScript word too: a stray quote in it must not break the file.
                    w.Text(field.key, field.text(r));
                    break;
                case AppListField::kNumber:
                    w.Number(field.key, field.number(r));
                    break;
                case AppListField::kDigitText:
                    w.Text(field.key, std::to_string(field.number(r)));
                    break;
            }
        }
        if (options.signatureCheck) w.Text("SignatureCheck", r.Facts.SignatureCheck);
        w.Close();
        out << obj;
        if (!out) return false;
    }
    out << "]\n";
    return static_cast<bool>(out);
}

}  // namespace pivra
