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
