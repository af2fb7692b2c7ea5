#pragma once

#include <span>
#include <string_view>

struct sockaddr;

// Which addresses a feed may point the check at. A feed comes from a bundle nobody vetted: left
// alone it could make a scan knock on the Mac's own services or the local network, so hosts
// that are not on the public internet are refused unless the user allows them.
namespace pivra {

inline constexpr std::string_view kPrivateAddressReason = "private address";

// True for loopback, private (RFC 1918, shared 100.64/10), link-local, unique-local, site-local,
// unspecified, multicast, broadcast and reserved addresses; an IPv4 address inside an IPv6 one
// (mapped, compatible, NAT64, 6to4) is judged as that IPv4 address. `bytes` holds 4 (IPv4) or
// 16 (IPv6) bytes in network order; any other size counts as private.
bool IsPrivateAddress(std::span<const unsigned char> bytes);

// The same for a socket address (AF_INET, AF_INET6); other families count as private.
bool IsPrivateSocketAddress(const sockaddr* address);

// The same for a host as written in an address ("127.0.0.1", "[::1]", "::1"); false for
// anything that is not an IP address (a name is judged by what it resolves to).
bool IsPrivateAddressText(std::string_view host);

}  // namespace pivra
