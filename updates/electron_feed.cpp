/*
 * Turns two small YAML texts into an update answer: ElectronFeedUrl builds the address to fetch
 * from an app's settings, and ParseLatestMacYml takes the newest version from the text published
 * there. Both go through ReadTopLevel, which checks the raw bytes first and then lets the parser
 * send its events to a TopLevelScalars. Problems travel as text, with an empty string for success;
 * YamlRefused carries a reason out of the parser's callbacks. The address function puts the file's
 * name before its errors, while the version function passes YAML problems on unchanged.
 */
#include "updates/electron_feed.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <map>
#include <sstream>

#include "updates/nesting_scan.h"

namespace pivra {

namespace {

// Nesting and node counts far above any real file; the parser recurses per level.
constexpr int kMaxYamlDepth = 32;
// Scalars, nulls and the starts of sequences and mappings count, their ends do not; the 100,000th
// passes and the next one is refused.
constexpr std::size_t kMaxYamlEvents = 100'000;

// Thrown inside the event callbacks, which return nothing that could stop the parser. It does not
// derive from std::exception, so ReadTopLevel needs a catch clause for this type.
struct YamlRefused {
    std::string reason;
};

// Collects the scalar values of the first document's top-level mapping without building a
// tree: aliases are refused (a few of them can stand for billions of nodes in a reader that
// expands them), and so is deep nesting.
class TopLevelScalars : public YAML::EventHandler {
  public:
    std::map<std::string, std::string> values;
    bool topIsMap = false;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override { done_ = true; }
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { Value(nullptr); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {
        throw YamlRefused{"the YAML uses aliases"};
    }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  const std::string& value) override {
        Value(&value);
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        Open(false);
    }
    void OnSequenceEnd() override { Close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        Open(true);
    }
    void OnMapEnd() override { Close(); }

  private:
    void Count() {
        if (++events_ > kMaxYamlEvents) throw YamlRefused{"the YAML has too many nodes"};
    }
    void Open(bool map) {
        Count();
        if (depth_ == 0) topIsMap = map;
        // A container directly in the top mapping stands for one key or value, so it advances the
        // alternation once, before depth_ grows. In `files: [a]` the list is the value of files,
        // and a, one level deeper, never reaches Step.
        if (depth_ == 1) Step(nullptr);
        if (++depth_ > kMaxYamlDepth) throw YamlRefused{"the YAML is nested too deeply"};
    }
    void Close() { --depth_; }
    void Value(const std::string* text) {
        Count();
        if (depth_ == 1 && topIsMap && !done_) Step(text);
    }
    // One node directly inside the top mapping: a key, then its value.
    void Step(const std::string* text) {
        if (wantKey_) {
            key_ = text ? *text : std::string();
            keyIsScalar_ = text != nullptr;
        } else if (keyIsScalar_ && text && !values.contains(key_)) {
            // The first of two equal keys wins. A null or a container as the value stores nothing,
            // so its key later looks absent.
            values.emplace(key_, *text);
        }
        wantKey_ = !wantKey_;
    }
    int depth_ = 0;
    std::size_t events_ = 0;
    bool done_ = false;
    bool wantKey_ = true;
    // False after a null or container key, whose value is then passed over instead of being filed
    // under an empty name.
    bool keyIsScalar_ = false;
    std::string key_;
};

// The top-level scalars, or the reason the text is refused.
std::string ReadTopLevel(std::string_view bytes, TopLevelScalars& into) {
    if (bytes.find('\0') != std::string_view::npos) return "the YAML holds a NUL byte";
    if (!IsValidUtf8(bytes)) return "the YAML is not valid UTF-8";
    // Before the parser runs: it spends memory and stack per level long before an event
    // handler could stop it.
    if (!YamlNestingWithin(bytes, kMaxYamlDepth)) return "the YAML is nested too deeply";
    std::istringstream in{std::string(bytes)};
    try {
        YAML::Parser parser(in);
        parser.HandleNextDocument(into);
    } catch (const YamlRefused& refused) {
        return refused.reason;
    } catch (const YAML::Exception& e) {
        // Marks count lines from zero, hence the added one.
        return "the YAML is malformed (line " + std::to_string(e.mark.line + 1) + ")";
    } catch (const std::exception&) {
        return "the YAML is malformed";
    }
    // Empty text and a lone scalar end here too: neither opens a container, so topIsMap keeps its
    // initial false.
    if (!into.topIsMap) return "the YAML is not a mapping";
    return {};
}

// Accepts 1 to 100 bytes of ASCII letters, digits, `-`, `_`, `.` and the characters in `extra`.
// The callers here add at most a colon, so no slash, `.` or `..` gets through and an accepted name
// stays one segment of an address.
bool IsNameText(std::string_view s, std::string_view extra) {
    if (s.empty() || s.size() > 100 || s == "." || s == "..") return false;
    for (const char ch : s) {
        const bool alnum =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum && ch != '-' && ch != '_' && ch != '.' &&
            extra.find(ch) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

ElectronFeed Failed(std::string reason) {
    return {{}, "app-update.yml: " + std::move(reason)};
}

}  // namespace

ElectronFeed ElectronFeedUrl(std::string_view appUpdateYml) {
    TopLevelScalars top;
    if (auto problem = ReadTopLevel(appUpdateYml, top); !problem.empty()) return Failed(problem);
    // A key that is missing, null or not a scalar reads as an empty string, just like a blank
    // value, so callers need a single test for all of these.
    auto get = [&](const char* key) {
        const auto it = top.values.find(key);
        return it == top.values.end() ? std::string() : std::string(TrimSpace(it->second));
    };
    const std::string provider = get("provider");
    std::string channel = get("channel");
    if (channel.empty()) channel = "latest";
    if (!IsNameText(channel, "")) return Failed("the channel name is not a plain name");
    const std::string file = channel + "-mac.yml";
    if (provider == "generic") {
        std::string url = get("url");
        // Eight characters cover the longer prefix. Only this copy is lowercased, because the path
        // of an address may depend on case.
        const std::string scheme = AsciiLower(url.substr(0, 8));
        if (!scheme.starts_with("https://") && !scheme.starts_with("http://")) {
            return Failed("the generic provider's url is not an http or https address");
        }
        for (const char ch : url) {
            // Without the cast, bytes of non-ASCII UTF-8 would be negative where char is signed
            // and would count as control characters.
            if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7F) {
                return Failed("the generic provider's url holds spaces or control characters");
            }
        }
        while (url.ends_with('/')) url.pop_back();
        return {url + "/" + file, {}};
    }
    if (provider == "github") {
        const std::string owner = get("owner"), repo = get("repo");
        std::string host = get("host");
        if (host.empty()) host = "github.com";
        // An absent owner or repo is empty and fails here as well. The colon lets a host carry a
        // port, as in git.example:8443.
        if (!IsNameText(owner, "") || !IsNameText(repo, "") || !IsNameText(host, ":")) {
            return Failed("the github provider's owner, repo or host is not a plain name");
        }
        return {"https://" + host + "/" + owner + "/" + repo + "/releases/latest/download/" + file,
                {}};
    }
    if (provider.empty()) return Failed("no provider");
    // The provider is quoted only when it is a plain name, so odd or very long text from the file
    // does not end up in the message.
    return Failed("the provider '" + (IsNameText(provider, "") ? provider : std::string("?")) +
                  "' is not supported");
}

FeedResult ParseLatestMacYml(std::string_view bytes) {
    TopLevelScalars top;
    if (auto problem = ReadTopLevel(bytes, top); !problem.empty()) return FeedFailure(problem);
    const auto it = top.values.find("version");
    if (it == top.values.end()) return FeedFailure("latest-mac.yml has no version");
    // `version: ''` is stored and gets the "is empty" message below, while a null or a list was
    // never stored and has already left above.
    const std::string version(TrimSpace(it->second));
    if (auto problem = VersionProblem(version, "latest-mac.yml's version"); !problem.empty()) {
        return FeedFailure(problem);
    }
    FeedResult r;
    r.ok = true;
    // Not empty at this point, which matters because ok with an empty version means that the feed
    // offers nothing.
    r.version = version;
    r.shown = version;
    return r;
}

}  // namespace pivra
