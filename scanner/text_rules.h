#pragma once

#include <string>
#include <string_view>

// Small text rules the probes share.
namespace pivra {

// The text without spaces (" " only) at both ends.
std::string_view TrimSpaces(std::string_view text);

// The text between the first "=" and the next "=" (or the end); empty when there is no "=".
std::string_view TextBetweenEquals(std::string_view text);

// Removes every occurrence of `word`.
void RemoveAll(std::string& text, std::string_view word);

// The extension of a name: the text after its last ".", provided that the dot is not the
// first character and that no space and no "/" follows it. `dotBeforeSlash` also refuses a
// dot preceded by "/" or "\" (the discovery rule).
std::string_view NameExtension(std::string_view name, bool dotBeforeSlash = false);

// The name after the last "/".
std::string_view LastComponent(std::string_view path);

}  // namespace pivra
