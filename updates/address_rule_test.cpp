/*
 * Runs address literals and hand-built socket addresses through the classifiers and compares the
 * verdicts. The first test is a table of text forms, with pairs that sit on either side of a
 * range's edge. The second fills socket structures with inet_pton, then passes a family and a byte
 * count that hold no IP address. No socket is opened, so the results do not depend on the network.
 */
#include "updates/address_rule.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace pivra {
namespace {

// Addresses are only classified here, never connected to.
TEST(AddressRule, ClassifiesAddresses) {
    struct Case {
        const char* address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.255.255.254", true},  {"10.1.2.3", true},
        {"172.16.0.1", true},       {"172.31.255.255", true},   {"172.32.0.1", false},
        {"172.15.255.255", false},  {"192.168.1.1", true},      {"192.169.0.1", false},
        {"169.254.169.254", true},  {"100.64.0.1", true},       {"100.128.0.1", false},
        {"0.0.0.0", true},          {"0.1.2.3", true},          {"224.0.0.1", true},
        {"255.255.255.255", true},  {"8.8.8.8", false},         {"17.253.144.10", false},
        {"::1", true},              {"::", true},               {"fe80::1", true},
        {"febf::1", true},          {"fec0::1", true},          {"fc00::1", true},
        {"fd12:3456::1", true},     {"ff02::1", true},          {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},  {"::ffff:8.8.8.8", false},  {"::127.0.0.1", true},
        {"64:ff9b::a00:1", true},   {"64:ff9b::808:808", false}, {"2002:c0a8:101::1", true},
        {"2002:808:808::1", false}, {"2001:db8::1", true},      {"2606:4700::1111", false},
        {"[::1]", true},            {"[2606:4700::1111]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPrivateAddressText(c.address), c.isPrivate) << c.address;
    }
    // Names are judged by what they resolve to, not here.
    for (const char* name : {"localhost", "example.com", "", "1.2.3", "[::1"}) {
        EXPECT_FALSE(IsPrivateAddressText(name)) << name;
    }
}

TEST(AddressRule, SocketAddressesAndOddSizes) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // inet_pton returns 1 only when it has parsed the text; ASSERT ends the test otherwise, so no
    // unfilled address is judged.
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.168.0.1", &v6.sin6_addr), 1);
    EXPECT_TRUE(IsPrivateSocketAddress(reinterpret_cast<sockaddr*>(&v6)));
    ASSERT_EQ(inet_pton(AF_INET6, "2606:4700::1111", &v6.sin6_addr), 1);
    EXPECT_FALSE(IsPrivateSocketAddress(reinterpret_cast<sockaddr*>(&v6)));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "1.1.1.1", &v4.sin_addr), 1);
    EXPECT_FALSE(IsPrivateSocketAddress(reinterpret_cast<sockaddr*>(&v4)));
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_TRUE(IsPrivateSocketAddress(&other));
    const unsigned char five[5] = {8, 8, 8, 8, 8};
    EXPECT_TRUE(IsPrivateAddress(five));
}

}  // namespace
}  // namespace pivra
