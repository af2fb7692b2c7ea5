# Run at install time (packaging/CMakeLists.txt) on the installed Pivra.app, so that it can be
# handed to a Mac without Homebrew:
#   1. the libraries it links outside the system are copied into Contents/Frameworks and every
#      reference is rewritten to point there (BundleUtilities' fixup_bundle, install_name_tool);
#   2. LSMinimumSystemVersion is raised to the newest minimum among the executable and those
#      libraries: Homebrew builds them for the macOS they were built on, and the bundle runs no
#      earlier than its newest part;
#   3. every binary is signed again, ad hoc: rewriting a binary breaks its signature, and Apple
#      silicon runs no unsigned code.
# Expects PIVRA_APP (the installed bundle) and PIVRA_LIBRARY_DIRS (where to look for libraries
# named by @rpath).

if(NOT EXISTS "${PIVRA_APP}/Contents/Info.plist")
  message(FATAL_ERROR "No bundle at ${PIVRA_APP}")
endif()

include(BundleUtilities)
# Homebrew installs its libraries read-only; the copies must be writable to be rewritten.
set(BU_CHMOD_BUNDLE_ITEMS ON)
# Libraries go to Contents/Frameworks, where codesign and the loader expect them.
function(gp_item_default_embedded_path_override item default_embedded_path_var)
  set(${default_embedded_path_var} "@executable_path/../Frameworks" PARENT_SCOPE)
endfunction()
# fixup_bundle also checks that nothing outside the bundle and the system is left.
fixup_bundle("${PIVRA_APP}" "" "${PIVRA_LIBRARY_DIRS}")

# What was copied must be what the docs say: every library named as bundled is there, and none
# that macOS provides (a Homebrew curl or SQLite found by mistake would be).
include(${CMAKE_CURRENT_LIST_DIR}/MacLibraries.cmake)
file(GLOB _copied RELATIVE "${PIVRA_APP}/Contents/Frameworks" "${PIVRA_APP}/Contents/Frameworks/*.dylib")
list(SORT _copied)
string(REPLACE ";" ", " _copied_text "${_copied}")
message(STATUS "Copied into Contents/Frameworks: ${_copied_text}")
# The first copied file whose name starts as the entry says, or "".
function(_pivra_copied_file out entry)
  string(REPLACE "|" ";" _fields "${entry}")
  list(GET _fields 2 _prefix)
  set(_found "")
  foreach(_file IN LISTS _copied)
    string(FIND "${_file}" "${_prefix}" _at)
    if(_at EQUAL 0 AND NOT _found)
      set(_found "${_file}")
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()
foreach(_entry IN LISTS PIVRA_MAC_BUNDLED_LIBRARIES)
  _pivra_copied_file(_found "${_entry}")
  if(NOT _found)
    message(FATAL_ERROR "${_entry} is listed as bundled (cmake/MacLibraries.cmake) but was not copied")
  endif()
endforeach()
foreach(_entry IN LISTS PIVRA_MAC_SYSTEM_LIBRARIES)
  _pivra_copied_file(_found "${_entry}")
  if(_found)
    message(FATAL_ERROR "${_entry} should be macOS's own (cmake/MacLibraries.cmake), but ${_found} was copied")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/MacMinimumVersion.cmake)
file(GLOB _executables "${PIVRA_APP}/Contents/MacOS/*")
file(GLOB _libraries "${PIVRA_APP}/Contents/Frameworks/*.dylib")
pivra_raise_minimum_macos("${PIVRA_APP}" WARNING ${_executables} ${_libraries})

# Inside out: the libraries first, then the bundle, whose signature seals them and the
# Info.plist.
foreach(_file IN LISTS _libraries _executables)
  execute_process(COMMAND codesign --force --sign - "${_file}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "codesign failed on ${_file}")
  endif()
endforeach()
execute_process(COMMAND codesign --force --sign - "${PIVRA_APP}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "codesign failed on ${PIVRA_APP}")
endif()
execute_process(COMMAND codesign --verify --deep --strict "${PIVRA_APP}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The signature of ${PIVRA_APP} does not verify")
endif()
