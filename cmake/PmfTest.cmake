# pmf_add_test(NAME SOURCES ... [LIBS ...])
#
# A GoogleTest program; each of its test cases becomes one CTest test. The test main of
# tests/support initialises the framework and turns unexpected GLib warnings and criticals
# into test failures.
function(pmf_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pmf_test_support ${ARG_LIBS})
  # The program runs under "cmake -E env" with the test environment: given as the ENVIRONMENT
  # property, the list would lose all but its first entry on its way through test discovery.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env ${PMF_TEST_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120)
endfunction()

# pmf_add_tests_in_directory([LIBS ...])
#
# One test program per *_test.cpp file of the calling directory, named after the file's path
# below tests/ (tests/pmf/pmfcaps_test.cpp gives pmf_pmfcaps_test).
function(pmf_add_tests_in_directory)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" prefix "${prefix}")
  foreach(source IN LISTS test_sources)
    get_filename_component(name ${source} NAME_WE)
    pmf_add_test(${prefix}_${name} SOURCES ${source} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
