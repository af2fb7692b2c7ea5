#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pivra {

// The one way binaries from a bundle are read: every range is checked against the end, with
// offset + length computed so that it cannot wrap, and a read past the end gives nullopt.
class ByteReader {
  public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::optional<std::string_view> Range(uint64_t offset, uint64_t length) const {
        if (!Contains(offset, length)) return std::nullopt;
        return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    std::optional<uint8_t> Byte(uint64_t offset) const {
        if (!Contains(offset, 1)) return std::nullopt;
        return static_cast<uint8_t>(bytes_[static_cast<std::size_t>(offset)]);
    }
    std::optional<uint32_t> Big32(uint64_t offset) const {
        return Number<uint32_t, 4, true>(offset);
    }
    std::optional<uint32_t> Little32(uint64_t offset) const {
        return Number<uint32_t, 4, false>(offset);
    }
    std::optional<uint64_t> Big64(uint64_t offset) const {
        return Number<uint64_t, 8, true>(offset);
    }
    // Text from `offset` up to its terminating NUL; nullopt when no NUL comes before the end.
    std::optional<std::string_view> CString(uint64_t offset) const {
        if (offset >= bytes_.size()) return std::nullopt;
        const std::string_view rest = bytes_.substr(static_cast<std::size_t>(offset));
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) return std::nullopt;
        return rest.substr(0, nul);
    }

  private:
    template <typename T, int N, bool Big>
    std::optional<T> Number(uint64_t offset) const {
        if (!Contains(offset, N)) return std::nullopt;
        T v = 0;
        for (int k = 0; k < N; ++k) {
            const auto byte =
                static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset) +
                                                  static_cast<std::size_t>(Big ? k : N - 1 - k)]);
            v = static_cast<T>((v << 8) | byte);
        }
        return v;
    }

    std::string_view bytes_;
};

}  // namespace pivra
