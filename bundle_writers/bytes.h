/*
 * Writes integers into a byte string in a fixed byte order, whatever the host's own, by shifting
 * out one byte at a time. The Put functions append; the Set functions patch bytes already present,
 * so the string must hold at least at + 4 bytes.
 */
#pragma once

#include <cstdint>
#include <string>

namespace pivra::writers {

inline void PutBig32(std::string& out, uint32_t v) {
    // 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void PutLittle32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void PutLittle64(std::string& out, uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void PutBig64(std::string& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
// Overwrites four bytes at `at`.
inline void SetBig32(std::string& out, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}
inline void SetLittle32(std::string& out, std::size_t at, uint32_t v) {
    // 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace pivra::writers
