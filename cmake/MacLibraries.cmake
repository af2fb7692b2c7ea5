# Where each library the programs link comes from on the Mac, written once: read by the bundle
# fix-up (MacBundleFixup.cmake), which checks what it copied against it, and by the test that
# compares it with the installation docs and with every package the build looks for.
# Each entry: name in the docs | CMake package or pkg-config prefix | start of the file name.

# From Homebrew, copied into Pivra.app's Contents/Frameworks (with what they need themselves).
set(PIVRA_MAC_BUNDLED_LIBRARIES
  "wxWidgets|wxWidgets|libwx_"
  "libplist|PLIST|libplist-2.0"
  "libpng|PNG|libpng"
  "OpenSSL|OpenSSL|libcrypto"
  "simdjson|simdjson|libsimdjson"
  "pugixml|PUGIXML|libpugixml"
  "yaml-cpp|YAMLCPP|libyaml-cpp"
  "RE2|re2|libre2")

# macOS's own, never copied: its libcurl trusts the system's roots; libxml2 (the seal reader)
# comes with the SDK.
set(PIVRA_MAC_SYSTEM_LIBRARIES
  "SQLite|SQLite3|libsqlite3"
  "libcurl|CURL|libcurl"
  "libxml2|LibXml2|libxml2")

# Packages the build looks for that the app does not load: tools, header-only libraries, the
# tests' and benchmarks' libraries, and Linux's desktop services.
set(PIVRA_UNSHIPPED_PACKAGES Threads PkgConfig Python3 nlohmann_json GTest benchmark GIO)
