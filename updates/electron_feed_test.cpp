/*
 * Checks both functions of the electron feed reader with tables of YAML texts and the exact
 * address, version or error each must give. Error texts are compared in full, so rewording a
 * message means changing its row here. The version table also holds hostile input: alias
 * expansion, deep nesting in flow, block and indented form, and bytes that are not text. Each of
 * those must come back as an ordinary failure, without exhausting memory or the stack.
 */
#include "updates/electron_feed.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

// One settings text and its outcome. Exactly one of url and error is non-empty in each row.
struct UrlCase {
    const char* name;
    std::string yml;
    const char* url;    // expected address, or empty
    const char* error;  // expected error when url is empty
};

// Covers both supported providers, the default and a named channel, and the refusals. The row with
// a nested url shows that only top-level keys count, and the owner with slashes shows that a name
// cannot add steps to the path.
TEST(ElectronFeedUrl, FollowsTheProvider) {
    const UrlCase cases[] = {
        {"generic", "provider: generic\nurl: https://dl.example.com/app\n",
         "https://dl.example.com/app/latest-mac.yml", ""},
        {"generic with a trailing slash and quotes", "provider: 'generic'\nurl: \"https://h/x/\"\n",
         "https://h/x/latest-mac.yml", ""},
        {"generic over http", "provider: generic\nurl: http://h/u\n", "http://h/u/latest-mac.yml",
         ""},
        {"generic with a channel", "provider: generic\nurl: https://h\nchannel: beta\n",
         "https://h/beta-mac.yml", ""},
        {"github",
         "owner: acme\nrepo: rocket\nprovider: github\nupdaterCacheDirName: rocket-updater\n",
         "https://github.com/acme/rocket/releases/latest/download/latest-mac.yml", ""},
        {"github enterprise host", "provider: github\nowner: a\nrepo: b\nhost: git.corp.example\n",
         "https://git.corp.example/a/b/releases/latest/download/latest-mac.yml", ""},
        {"nested keys do not count",
         "provider: generic\nurl: https://h/top\nextra:\n  url: https://evil/\n",
         "https://h/top/latest-mac.yml", ""},
        {"s3", "provider: s3\nbucket: b\n", "",
         "app-update.yml: the provider 's3' is not supported"},
        {"no provider", "url: https://h\n", "", "app-update.yml: no provider"},
        {"generic without http", "provider: generic\nurl: file:///etc/passwd\n", "",
         "app-update.yml: the generic provider's url is not an http or https address"},
        {"github owner with a slash", "provider: github\nowner: a/../../x\nrepo: b\n", "",
         "app-update.yml: the github provider's owner, repo or host is not a plain name"},
        {"github without repo", "provider: github\nowner: a\n", "",
         "app-update.yml: the github provider's owner, repo or host is not a plain name"},
        {"channel with a path", "provider: generic\nurl: https://h\nchannel: ../x\n", "",
         "app-update.yml: the channel name is not a plain name"},
        {"not a mapping", "- provider\n- generic\n", "",
         "app-update.yml: the YAML is not a mapping"},
        {"malformed", "provider: [generic\n", "", "app-update.yml: the YAML is malformed (line 2)"},
    };
    for (const UrlCase& c : cases) {
        const ElectronFeed f = ElectronFeedUrl(c.yml);
        // Both fields are compared in each case, so a success must leave the error empty and a
        // failure must leave the url empty.
        EXPECT_EQ(f.url, c.url) << c.name;
        EXPECT_EQ(f.error, c.error) << c.name;
    }
}

struct VersionCase {
    const char* name;
    // A std::string rather than a pointer, since some rows build their text at run time and one
    // holds a NUL byte, where a C string would end.
    std::string yml;
    bool ok;
    // Compared with the version when ok is true and with the error otherwise.
    const char* text;  // version, or error
};

std::string AliasBomb() {
    std::string y = "a: &a [\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\"]\n";
    // The line for b reads `b: &b [*a,*a,...]`, so each anchor is defined before the next line
    // refers to it.
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev = static_cast<char>(c - 1);
        y += std::string(1, c) + ": &" + c + " [*" + prev + ",*" + prev + ",*" + prev + ",*" +
             prev + ",*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + "]\n";
    }
    // A good version follows the lists, so the case passes only if the aliases make the whole text
    // fail, not if the reader skips them and goes on.
    return y + "version: 1.0.0\n";
}

// Versions must come back as written: 1.10 would turn into 1.1 if it were read as a number. The 14
// given with the NUL row is the full length of its text, including the NUL and the newline after
// it.
TEST(ParseLatestMacYml, ReadsTheTopLevelVersion) {
    const VersionCase cases[] = {
        {"typical",
         "version: 3.4.5\nfiles:\n  - url: App-3.4.5-mac.zip\n    sha512: abc\n    size: 1\n"
         "path: App-3.4.5-mac.zip\nsha512: abc\nreleaseDate: '2024-01-01T00:00:00.000Z'\n",
         true, "3.4.5"},
        {"number-looking version keeps its text", "version: 1.10\n", true, "1.10"},
        {"quoted", "version: \"2.0.0-beta.1\"\n", true, "2.0.0-beta.1"},
        {"nested version does not count", "files:\n  - version: 9.9.9\nversion: 1.0.0\n", true,
         "1.0.0"},
        {"no version", "files: []\n", false, "latest-mac.yml has no version"},
        {"empty version", "version: ''\n", false, "latest-mac.yml's version is empty"},
        {"version not a scalar", "version: [1, 2]\n", false, "latest-mac.yml has no version"},
        {"10,000-character version", "version: " + std::string(10'000, '7') + "\n", false,
         "latest-mac.yml's version is longer than 256 characters"},
        {"alias bomb", AliasBomb(), false, "the YAML uses aliases"},
        {"invalid UTF-8", "version: 1.0\xFF\n", false, "the YAML is not valid UTF-8"},
        {"NUL byte", std::string("version: 1.0\0\n", 14), false, "the YAML holds a NUL byte"},
        {"deep flow nesting", "version: " + std::string(100'000, '[') + "\n", false,
         "the YAML is nested too deeply"},
        // Bombs the parser never sees: refused by the look at the bytes before it.
        {"eight MiB of [", std::string(8 << 20, '['), false, "the YAML is nested too deeply"},
        {"a line of block sequences", "version: 1.0.0\nx: " + std::string(200'000, '-') + "\n" +
                                          [] {
                                              std::string s;
                                              // Each "- " opens another block sequence inside the
                                              // previous one, so a single line goes 100,000 levels
                                              // deep without any bracket.
                                              for (int i = 0; i < 100'000; ++i) s += "- ";
                                              return s;
                                          }(),
         false, "the YAML is nested too deeply"},
        {"indentation staircase",
         [] {
             std::string s = "version: 1.0.0\n";
             // Each line is indented one space more than the last, which makes it a mapping inside
             // the previous key: 40 levels, over the limit of 32. Brackets in the literal block of
             // the next row are plain text and add no level.
             for (int i = 0; i < 40; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
             return s;
         }(),
         false, "the YAML is nested too deeply"},
        {"nesting under the limit is read",
         "version: 2.0.0\nfiles: [[[[[[[[1]]]]]]]]\nnotes: |\n  [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\n",
         true, "2.0.0"},
        {"HTML error page", "<html><body>Not Found</body></html>", false,
         "the YAML is not a mapping"},
    };
    for (const VersionCase& c : cases) {
        FeedResult r;
        // The parse runs through a helper, so its result comes back through the captured r. The
        // assertion ends the whole test if the helper returns false, since r would then say
        // nothing about the case.
        ASSERT_TRUE(testing::RunOnWorkerStack([&] { r = ParseLatestMacYml(c.yml); }));
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        // One column serves both outcomes; the error is also printed by the check above when a
        // version was expected.
        EXPECT_EQ(c.ok ? r.version : r.error, c.text) << c.name;
    }
}

}  // namespace
}  // namespace pivra
