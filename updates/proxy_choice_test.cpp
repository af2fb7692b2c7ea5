/*
 * Checks which proxy variable or option wins, without touching the process environment. The first
 * test answers lookups from each row's map, the second from a lambda that knows one variable. The
 * system's settings stay out of it, since each ChooseProxy call here finds an option or a variable
 * first.
 */
#include "updates/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace pivra {
namespace {

// Each variable in a row has its own value, so a mismatch shows which one was read. The "HTTPS"
// row passes only if the scheme is lowercased, as map keys are case-sensitive.
TEST(ProxyChoice, VariablesAsLibcurlReadsThem) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* scheme;
        Env env;
        std::string proxy;
    };
    const Case cases[] = {
        {"https", {{"https_proxy", "p1"}, {"HTTPS_PROXY", "p2"}, {"all_proxy", "p3"}}, "p1"},
        {"https", {{"HTTPS_PROXY", "p2"}, {"all_proxy", "p3"}}, "p2"},
        {"https", {{"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", "p3"}}, "p3"},
        {"https", {{"ALL_PROXY", "p4"}}, "p4"},
        {"https", {{"http_proxy", "p5"}}, ""},
        {"http", {{"http_proxy", "p5"}}, "p5"},
        // HTTP_PROXY may come from a request header in a web server's world: never read.
        {"http", {{"HTTP_PROXY", "p6"}}, ""},
        {"http", {{"HTTP_PROXY", "p6"}, {"all_proxy", "p3"}}, "p3"},
        {"HTTPS", {{"https_proxy", "p1"}}, "p1"},
    };
    for (const Case& c : cases) {
        const auto env = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        EXPECT_EQ(EnvironmentProxyFor(c.scheme, env), c.proxy) << c.scheme << " " << c.proxy;
    }
}

TEST(ProxyChoice, TheOptionComesFirstThenTheVariables) {
    const auto env = [](const char* name) {
        return std::string(name) == "https_proxy" ? std::string("http://env:3128") : std::string();
    };
    const ProxyChoice option = ChooseProxy("https://a.example/f", "http://option:8080", env);
    EXPECT_EQ(option.proxy, "http://option:8080");
    EXPECT_TRUE(option.handOver);
    // An empty option counts as not given, so the same address now gets its proxy from
    // https_proxy.
    const ProxyChoice variable = ChooseProxy("https://a.example/f", "", env);
    EXPECT_EQ(variable.proxy, "http://env:3128");
    EXPECT_FALSE(variable.handOver);  // libcurl reads it, with no_proxy
}

}  // namespace
}  // namespace pivra
