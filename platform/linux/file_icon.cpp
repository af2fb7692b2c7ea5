#include "platform/file_icon.h"

namespace pivra {

// The freedesktop icon theme knows no Mac bundles, so Linux has no service to ask.
bool HasFileIconService() {
    return false;
}

std::optional<std::vector<uint8_t>> FileIconPixels(const std::string&, int) {
    return std::nullopt;
}

std::optional<std::vector<std::vector<uint8_t>>> FileIconPixelsAt(const std::string&,
                                                                  const std::vector<int>&) {
    return std::nullopt;
}

}  // namespace pivra
