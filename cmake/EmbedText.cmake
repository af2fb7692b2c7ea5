# Turns a text file into a header holding it as one std::string_view constant, so the HTML
# report's style sheet and script stay real files that editors and linters read as such.
#   cmake -DIN=report.js -DOUT=report_js.h -DNAME=kReportJs -P EmbedText.cmake
file(READ "${IN}" content)
string(FIND "${content}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter )embedded\"")
endif()
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.tmp"
  "// Generated from ${name} at build time; edit that file instead.\n"
  "#pragma once\n#include <string_view>\nnamespace pivra {\n"
  "inline constexpr std::string_view ${NAME} = R\"embedded(${content})embedded\";\n"
  "}  // namespace pivra\n")
file(RENAME "${OUT}.tmp" "${OUT}")
