# The bundle's Info.plist from packaging/macos/Info.plist.in. Written on every system, so the
# template is checked by the Linux tests too; only a macOS build puts it into a bundle.
set(PIVRA_BUNDLE_NAME Pivra)
set(PIVRA_BUNDLE_ID app.pivra.Pivra)
set(PIVRA_BUNDLE_ICON pivra.icns)
set(PIVRA_MINIMUM_MACOS "${CMAKE_OSX_DEPLOYMENT_TARGET}")
if(NOT PIVRA_MINIMUM_MACOS)
  set(PIVRA_MINIMUM_MACOS 13.0)
endif()

# pivra_bundle_info_plist(OUT EXECUTABLE): configures the template for EXECUTABLE into the
# build folder and returns its path.
function(pivra_bundle_info_plist out executable)
  set(PIVRA_BUNDLE_EXECUTABLE ${executable})
  set(_plist ${PROJECT_BINARY_DIR}/packaging/${executable}-Info.plist)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${_plist} @ONLY)
  set(${out} ${_plist} PARENT_SCOPE)
endfunction()

# pivra_macos_bundle(TARGET): the bundle's own Info.plist and its icon, made at build time from
# the one source image with sips and iconutil (both part of macOS). On macOS the bundle is
# Pivra.app and its executable Contents/MacOS/Pivra, the name the Info.plist gives; elsewhere
# the program keeps the target's name.
function(pivra_macos_bundle target)
  pivra_bundle_info_plist(_plist ${PIVRA_BUNDLE_NAME})
  set_target_properties(${target} PROPERTIES MACOSX_BUNDLE_INFO_PLIST ${_plist})
  if(NOT APPLE)
    return()
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${PIVRA_BUNDLE_NAME})
  find_program(PIVRA_SIPS sips REQUIRED)
  find_program(PIVRA_ICONUTIL iconutil REQUIRED)
  set(_source ${PROJECT_SOURCE_DIR}/packaging/icons/pivra.png)
  set(_iconset ${CMAKE_CURRENT_BINARY_DIR}/pivra.iconset)
  set(_icns ${CMAKE_CURRENT_BINARY_DIR}/${PIVRA_BUNDLE_ICON})
  set(_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${_iconset}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${_iconset})
  # The sizes an .iconset holds: each side at 1x and 2x.
  foreach(_side 16 32 128 256 512)
    math(EXPR _double "${_side} * 2")
    list(APPEND _commands
         COMMAND ${PIVRA_SIPS} -z ${_side} ${_side} ${_source}
                 --out ${_iconset}/icon_${_side}x${_side}.png
         COMMAND ${PIVRA_SIPS} -z ${_double} ${_double} ${_source}
                 --out ${_iconset}/icon_${_side}x${_side}@2x.png)
  endforeach()
  add_custom_command(OUTPUT ${_icns} ${_commands}
                     COMMAND ${PIVRA_ICONUTIL} -c icns -o ${_icns} ${_iconset}
                     DEPENDS ${_source}
                     COMMENT "Making the app icon ${PIVRA_BUNDLE_ICON}"
                     VERBATIM)
  target_sources(${target} PRIVATE ${_icns})
  set_source_files_properties(${_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)

  # The build tree's bundle links Homebrew's libraries where they are: its minimum macOS is
  # raised to theirs, as the installed copy's is. Again whenever the executable is linked or
  # CMake writes the Info.plist anew (the stamp is touched after the Info.plist is edited).
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-minimum-macos.stamp)
  add_custom_command(OUTPUT ${_stamp}
                     COMMAND ${CMAKE_COMMAND} -DPIVRA_APP=$<TARGET_BUNDLE_DIR:${target}>
                             -P ${PROJECT_SOURCE_DIR}/cmake/MacBuildTreeMinimum.cmake
                     COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
                     DEPENDS ${target} $<TARGET_BUNDLE_CONTENT_DIR:${target}>/Info.plist
                             ${PROJECT_SOURCE_DIR}/cmake/MacBuildTreeMinimum.cmake
                             ${PROJECT_SOURCE_DIR}/cmake/MacMinimumVersion.cmake
                     COMMENT "The minimum macOS of the build tree's ${PIVRA_BUNDLE_NAME}.app"
                     VERBATIM)
  add_custom_target(${target}_minimum_macos ALL DEPENDS ${_stamp})
endfunction()
