# LSMinimumSystemVersion of a bundle raised to the newest deployment target among its Mach-O
# files: Homebrew builds its libraries for the macOS they were built on, and a bundle runs no
# earlier than its newest part. Used by MacBundleFixup.cmake on the installed copy and by
# MacBuildTreeMinimum.cmake on the build tree's bundle, which links Homebrew's libraries where
# they are.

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

# pivra_raise_minimum_macos(APP MODE FILES...): raises APP's LSMinimumSystemVersion to the
# newest minimum among FILES, saying so with message(MODE ...).
function(pivra_raise_minimum_macos app mode)
  set(_plistbuddy /usr/libexec/PlistBuddy)
  execute_process(COMMAND ${_plistbuddy} -c "Print :LSMinimumSystemVersion"
                          "${app}/Contents/Info.plist"
                  OUTPUT_VARIABLE _declared OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_needed "${_declared}")
  set(_newest_part "")
  foreach(_file IN LISTS ARGN)
    pivra_minimum_macos("${_file}" _minimum)
    if(_minimum AND _minimum VERSION_GREATER _needed)
      set(_needed "${_minimum}")
      get_filename_component(_newest_part "${_file}" NAME)
    endif()
  endforeach()
  if(NOT _needed VERSION_EQUAL _declared)
    message(${mode} "LSMinimumSystemVersion of ${app} raised from ${_declared} to ${_needed}: "
                    "${_newest_part} was built for macOS ${_needed} (see the README on building "
                    "for an older macOS)")
    execute_process(COMMAND ${_plistbuddy} -c "Set :LSMinimumSystemVersion ${_needed}"
                            "${app}/Contents/Info.plist"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "Could not set LSMinimumSystemVersion in ${app}")
    endif()
  endif()
endfunction()
