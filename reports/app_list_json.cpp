#include "reports/app_list_json.h"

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

bool WriteAppListJson(std::ostream& out, const RecordList& records, bool launchAgentsOn) {
    out << "\xEF\xBB\xBF[\n";
    std::string obj;
    bool firstRecord = true;
    for (const AppRecord& r : records) {
        const AppFacts& f = r.Facts;
        obj.clear();
        if (!firstRecord) obj += ",\n";
        firstRecord = false;
        ObjectWriter w(obj);
        w.Text("DisplayName", f.DisplayName);
        w.Text("Version", f.Version);
        w.Text("BuildVersion", f.BuildVersion);
        w.Text("AppType", r.AppType);
        w.Text("Architecture", f.Architecture);
        w.Text("Architectures", f.Architectures);
        w.Text("IconPath", f.IconPath);
        w.Text("InstallDate", f.InstallDate);
        w.Text("LastOpened", f.LastOpened);
        w.Text("Vendor", f.Vendor);
        w.Text("AppStoreCategory", f.AppStoreCategory);
        w.Text("BundleID", f.BundleID);
        w.Number("Size", f.Size);
        // Escaped like the rest: a stray quote in the stored word must not break the file.
        w.Text("AppleScript", f.AppleScript);
        w.Number("LaunchCount", f.LaunchCount);
        w.Number("IsFromMacAppStore", f.IsFromMacAppStore);
        w.Text("IsCatalystOrIOSApp", f.IsCatalystOrIOSApp);
        w.Number("IsElectronApp", f.IsElectronApp);
        w.Number("uses_camera", f.uses_camera);
        w.Number("uses_microphone", f.uses_microphone);
        w.Number("uses_location", f.uses_location);
        w.Text("SignatureInfo", f.SignatureInfo);
        w.Number("IsNotarized", f.IsNotarized);
        w.Number("IsCertificateExpired", f.IsCertificateExpired);
        w.Text("MinimumOSVersion", f.MinimumOSVersion);
        w.Text("Description", f.Description);
        w.Number("IsSandboxed", f.IsSandboxed);
        w.Text("FullPath", f.FullPath);
        if (launchAgentsOn) w.Text("LaunchAgent", std::to_string(f.LaunchAgent));
        w.Close();
        out << obj;
        if (!out) return false;
    }
    out << "]\n";
    return static_cast<bool>(out);
}

}  // namespace pivra
