#pragma once

#include <string>

// The proxy the system's own settings choose for an address, for a program that was given
// none: on the Mac the network settings (manual proxies, their exceptions, a PAC file or
// automatic discovery); elsewhere nothing, as the environment variables cover it.
namespace pivra {

// "http://host:port" or "socks5://host:port" for `url`; empty for a direct connection, for
// settings that cannot be read, and on systems without such settings.
std::string SystemProxyFor(const std::string& url);

}  // namespace pivra
