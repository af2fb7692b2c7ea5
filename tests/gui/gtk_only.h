#pragma once

namespace pivra::testing {

// Whether the toolkit is GTK: the tests that read GTK's own widgets, or pixels back from the
// X server, have nothing to read elsewhere and skip.
#ifdef __WXGTK__
inline constexpr bool kGtkToolkit = true;
#else
inline constexpr bool kGtkToolkit = false;
#endif

}  // namespace pivra::testing
