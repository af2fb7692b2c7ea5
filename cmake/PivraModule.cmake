# A module folder holds core sources (no wx), window sources (*_window.cpp, *_ctrl.cpp,
# *_wx.cpp, which link wx) and unit tests (*_test.cpp). Globbing keeps the folder the one
# place that lists its files.
function(pivra_core_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER _all EXCLUDE REGEX "_test\\.cpp$|_window\\.cpp$|_ctrl\\.cpp$|_wx\\.cpp$")
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

function(pivra_window_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*_window.cpp ${dir}/*_ctrl.cpp ${dir}/*_wx.cpp)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

function(pivra_test_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# pivra_unit_tests(NAME DIR LIBS...) builds one test binary from DIR/*_test.cpp.
function(pivra_unit_tests name dir)
  pivra_test_sources(_tests ${dir})
  if(_tests)
    add_executable(${name} ${_tests})
    target_link_libraries(${name} PRIVATE ${ARGN} pivra_test_support GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
