/*
 * Cuts and trims short pieces of text by position. Apart from RemoveAll, which edits its argument
 * in place, the functions return views into the caller's text, so that text must outlive the
 * result.
 */
#include "scanner/text_rules.h"

namespace pivra {

std::string_view TrimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string_view TextBetweenEquals(std::string_view text) {
    const std::size_t first = text.find('=');
    if (first == std::string_view::npos) return {};
    const std::size_t next = text.find('=', first + 1);
    // For "Authority=Issuer CN=Example=Other" the signs are at 9 and 19, so 19 - 9 - 1 = 9
    // characters are taken: "Issuer CN".
    return text.substr(first + 1,
                       next == std::string_view::npos ? std::string_view::npos : next - first - 1);
}

void RemoveAll(std::string& text, std::string_view word) {
    // An empty word is found at every position and erases nothing, so the loop would never end.
    if (word.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(word, at)) != std::string::npos) text.erase(at, word.size());
}

std::string_view NameExtension(std::string_view name, bool dotBeforeSlash) {
    const std::size_t dot = name.rfind('.');
    // Refusing a dot at 0 also keeps name[dot - 1] below in range.
    if (dot == std::string_view::npos || dot == 0) return {};
    if (dotBeforeSlash && (name[dot - 1] == '/' || name[dot - 1] == '\\')) return {};
    const std::string_view after = name.substr(dot + 1);
    if (after.find_first_of(" /") != std::string_view::npos) return {};
    return after;
}

std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace pivra
