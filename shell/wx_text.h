#pragma once

#include <wx/string.h>

#include <string>

namespace pivra {

// UTF-8 text as the toolkit takes it.
inline wxString Wx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

}  // namespace pivra
