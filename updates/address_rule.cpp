/*
 * Decides whether an IP address belongs to a private, local or otherwise special range. Text and
 * socket addresses are both reduced to raw bytes in network order and passed to IsPrivateAddress,
 * which hands IPv4 addresses, including those embedded in IPv6, to IsPrivateV4. Input that is no
 * recognisable address gets true from the byte and socket forms but false from the text form.
 */
#include "updates/address_rule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>

namespace pivra {

namespace {

// Expects four bytes with the leading one first. The masks cover whole blocks: b1 & 0xF0 equals 16
// for 16 to 31, so 172.31.x.x matches and 172.32.x.x does not.
bool IsPrivateV4(const unsigned char* a) {
    const unsigned b0 = a[0], b1 = a[1];
    return b0 == 0                                 // "this network", unspecified
           || b0 == 10                             // private
           || (b0 == 100 && (b1 & 0xC0) == 64)     // shared (carrier NAT)
           || b0 == 127                            // loopback
           || (b0 == 169 && b1 == 254)             // link-local
           || (b0 == 172 && (b1 & 0xF0) == 16)     // private
           || (b0 == 192 && b1 == 0 && a[2] == 0)  // protocol assignments
           || (b0 == 192 && b1 == 168)             // private
           || (b0 == 198 && (b1 & 0xFE) == 18)     // benchmarking
           || b0 >= 224;                           // multicast, reserved, broadcast
}

}  // namespace

bool IsPrivateAddress(std::span<const unsigned char> bytes) {
    if (bytes.size() == 4) return IsPrivateV4(bytes.data());
    if (bytes.size() != 16) return true;
    const unsigned char* a = bytes.data();
    auto zeros = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (a[i] != 0) return false;
        }
        return true;
    };
    if (zeros(0, 10) && a[10] == 0xFF && a[11] == 0xFF) return IsPrivateV4(a + 12);  // mapped
    if (zeros(0, 12)) {
        // ::, ::1 and the old IPv4-compatible form.
        if (zeros(12, 15) && a[15] <= 1) return true;
        return IsPrivateV4(a + 12);
    }
    // The eight bytes not listed are zero, which completes the 96-bit NAT64 prefix; the last four
    // address bytes are the IPv4 address. 64:ff9b::7f00:1 is judged as 127.0.0.1.
    static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xff, 0x9b};
    if (std::memcmp(a, kNat64, 12) == 0) return IsPrivateV4(a + 12);
    // The IPv4 address follows right after the 16-bit prefix: 2002:a00:1:: is judged as 10.0.0.1.
    if (a[0] == 0x20 && a[1] == 0x02) return IsPrivateV4(a + 2);  // 6to4
    if ((a[0] & 0xFE) == 0xFC) return true;                       // unique-local fc00::/7
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;       // link-local fe80::/10
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return true;       // site-local fec0::/10
    if (a[0] == 0xFF) return true;                                // multicast
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return true;  // docs
    return false;
}

bool IsPrivateSocketAddress(const sockaddr* address) {
    if (address == nullptr) return true;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying avoids alignment and aliasing trouble; the caller's storage must hold a full
        // sockaddr_in.
        std::memcpy(&v4, address, sizeof v4);
        unsigned char bytes[4];
        std::memcpy(bytes, &v4.sin_addr, 4);
        return IsPrivateAddress(bytes);
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        unsigned char bytes[16];
        std::memcpy(bytes, &v6.sin6_addr, 16);
        return IsPrivateAddress(bytes);
    }
    return true;
}

// Host names give false too, so that result means "not a private address literal", not that the
// name resolves to a public address.
bool IsPrivateAddressText(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || host.size() > 64) return false;
    // A zone ("fe80::1%en0") only follows link-local addresses.
    const std::string text(host.substr(0, host.find('%')));
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return IsPrivateAddress({bytes, 4});
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return IsPrivateAddress({bytes, 16});
    return false;
}

}  // namespace pivra
