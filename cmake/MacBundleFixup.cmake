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

# The deployment target of one Mach-O file: LC_BUILD_VERSION's minos, or the version of the
# older LC_VERSION_MIN_MACOSX.
function(pivra_minimum_macos file out)
  execute_process(COMMAND otool -l "${file}" OUTPUT_VARIABLE _load RESULT_VARIABLE _rc)
  set(_version "")
  if(_rc EQUAL 0)
    string(REGEX MATCH "cmd LC_BUILD_VERSION[^\n]*\n[^\n]*\n[^\n]*\n[ ]*minos ([0-9.]+)" _m "${_load}")
    if(_m)
      set(_version "${CMAKE_MATCH_1}")
    else()
      string(REGEX MATCH "cmd LC_VERSION_MIN_MACOSX[^\n]*\n[^\n]*\n[ ]*version ([0-9.]+)" _m
             "${_load}")
      if(_m)
        set(_version "${CMAKE_MATCH_1}")
      endif()
    endif()
  endif()
  set(${out} "${_version}" PARENT_SCOPE)
endfunction()

file(GLOB _executables "${PIVRA_APP}/Contents/MacOS/*")
file(GLOB _libraries "${PIVRA_APP}/Contents/Frameworks/*.dylib")
set(_plistbuddy /usr/libexec/PlistBuddy)
execute_process(COMMAND ${_plistbuddy} -c "Print :LSMinimumSystemVersion"
                        "${PIVRA_APP}/Contents/Info.plist"
                OUTPUT_VARIABLE _declared OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_needed "${_declared}")
set(_newest_part "")
foreach(_file IN LISTS _executables _libraries)
  pivra_minimum_macos("${_file}" _minimum)
  if(_minimum AND _minimum VERSION_GREATER _needed)
    set(_needed "${_minimum}")
    get_filename_component(_newest_part "${_file}" NAME)
  endif()
endforeach()
if(NOT _needed VERSION_EQUAL _declared)
  message(WARNING "LSMinimumSystemVersion raised from ${_declared} to ${_needed}: "
                  "${_newest_part} was built for macOS ${_needed} (see the README on building "
                  "for an older macOS)")
  execute_process(COMMAND ${_plistbuddy} -c "Set :LSMinimumSystemVersion ${_needed}"
                          "${PIVRA_APP}/Contents/Info.plist"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Could not set LSMinimumSystemVersion in ${PIVRA_APP}")
  endif()
endif()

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
