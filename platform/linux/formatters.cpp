#include "platform/formatters.h"

namespace pivra {

// No system-wide formatters to follow: the portable renderings apply.
std::optional<std::string> SystemByteCountText(int64_t) {
    return std::nullopt;
}
std::optional<std::string> SystemDateText(std::string_view) {
    return std::nullopt;
}

}  // namespace pivra
