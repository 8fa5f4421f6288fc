# The limits CTest gives a test program, which end only one that hangs, grow as the bounds of
# the waits inside the tests do (tests/support/pmf_test_bound.h): under ThreadSanitizer (three
# times those of the AddressSanitizer tree) and by PMF_TEST_TIMEOUT_SCALE, a whole number given
# to cmake or found in the environment when the tree is configured. pmf_test_timeout(VAR
# SECONDS) sets VAR to the limit of SECONDS scaled.
set(PMF_TEST_TIMEOUT_SCALE "$ENV{PMF_TEST_TIMEOUT_SCALE}" CACHE STRING
    "Factor for the CTest limits of the test programs (whole number, empty: 1)")
function(pmf_test_timeout var seconds)
  set(scale 1)
  if(PMF_TEST_TIMEOUT_SCALE MATCHES "^[1-9][0-9]*$")
    set(scale ${PMF_TEST_TIMEOUT_SCALE})
  endif()
  if(PMF_TSAN)
    math(EXPR scale "${scale} * 3")
  endif()
  math(EXPR limit "${seconds} * ${scale}")
  set(${var} ${limit} PARENT_SCOPE)
endfunction()

if(PMF_TSAN)
  # The registry fixture below runs pmf-inspect-0.10, which scans the modules in this tree's
  # pmf-plugin-scanner: without it the registry would take an installed scanner, one built
  # without ThreadSanitizer that cannot load these modules.
  add_custom_target(pmf_tsan_tests)
  add_dependencies(pmf_tsan_tests pmf-inspect-0.10 pmf-plugin-scanner)
endif()

# pmf_add_registry_fixture(NAME)
#
# A test that brings the registry cache of the test environment (PMF_TEST_ENVIRONMENT: its
# PMF_REGISTRY and PMF_PLUGIN_PATH) up to date, set up once before the tests added after it in
# this directory and below; without it the first cases of a run would each scan every module.
# Scanning every module grows GLib's table of quarks, which leaves its first block behind on
# purpose (readers may still use it without a lock): allocated from GLib's constructor, it is
# told apart (tests/support/lsan.supp) only on full stacks, which the scan records.
function(pmf_add_registry_fixture name)
  set(environment ${PMF_TEST_ENVIRONMENT})
  list(TRANSFORM environment APPEND ":fast_unwind_on_malloc=0" REGEX "^ASAN_OPTIONS=")
  add_test(NAME ${name}
           COMMAND ${PMF_ENV_PROGRAM} ${environment} $<TARGET_FILE:pmf-inspect-0.10>)
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 600)
  set(PMF_TEST_REGISTRY_FIXTURE ${name} PARENT_SCOPE)
endfunction()

# pmf_add_test(NAME SOURCES ... [LIBS ...] [CASE_PER_PROCESS] [THREADED])
#
# A GoogleTest program, run as one CTest test named NAME: its cases run one after another in
# one process, which starts the framework and the sanitizers once (a process per case cost
# five times the CPU of the cases themselves). With CASE_PER_PROCESS each case is a CTest test
# and a process of its own, for programs whose cases leave the process changed (a module that
# stays loaded). The test main of tests/support initialises the framework and turns
# unexpected GLib warnings and criticals into test failures. Every program needs the registry
# cache of its environment, which the fixture of pmf_add_registry_fixture brings up to date
# once for the whole run. One case of a program runs with
# `build-test/bin/NAME --gtest_filter=SUITE.CASE`.
#
# THREADED marks a program of threaded code: one that starts threads of its own, or runs more
# than one streaming thread (a pipeline with a queue, a demuxer's task, a session's timer).
# The ThreadSanitizer build (PMF_TSAN) builds only those (by the target pmf_tsan_tests), and
# their cases carry the label "tsan".
function(pmf_add_test name)
  cmake_parse_arguments(ARG "CASE_PER_PROCESS;THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(labels)
  if(PMF_TSAN)
    if(NOT ARG_THREADED)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      target_link_libraries(${name} PRIVATE pmf_test_support ${ARG_LIBS})
      return()
    endif()
    add_dependencies(pmf_tsan_tests ${name})
    set(labels LABELS tsan)
  endif()
  target_link_libraries(${name} PRIVATE pmf_test_support ${ARG_LIBS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The test programs' precompiled header (tests/support/CMakeLists.txt), named to clang's
    # driver rather than through -Xclang, so that the compiler cache takes its path as relative
    # to the tree and hashes its checksum.
    target_compile_options(${name} PRIVATE -include-pch
      $<TARGET_PROPERTY:pmf_test_pch,PMF_PCH_FILE>)
    add_dependencies(${name} pmf_test_pch_checksum)
  endif()
  if(NOT ARG_CASE_PER_PROCESS)
    # Under env(1) with the test environment, like the cases below.
    add_test(NAME ${name}
             COMMAND ${PMF_ENV_PROGRAM} ${PMF_TEST_ENVIRONMENT} $<TARGET_FILE:${name}>)
    pmf_test_timeout(timeout 900)
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${timeout} FIXTURES_REQUIRED "${PMF_TEST_REGISTRY_FIXTURE}" ${labels})
    return()
  endif()
  # The program runs under env(1) with the test environment: given as the ENVIRONMENT
  # property, the list would lose all but its first entry on its way through test discovery.
  # env starts in a millisecond where "cmake -E env" costs a tenth of a second of CPU.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${PMF_ENV_PROGRAM} ${PMF_TEST_ENVIRONMENT})
  # The cases are listed when the program is built, in parallel with the rest of the build,
  # rather than one program after another when CTest starts. The program lists its cases
  # without starting the framework; the limit only stops a program that hangs, so that a busy
  # machine never fails the build.
  pmf_test_timeout(timeout 120)
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 600
    PROPERTIES TIMEOUT ${timeout} FIXTURES_REQUIRED "${PMF_TEST_REGISTRY_FIXTURE}" ${labels})
endfunction()

# pmf_add_tests_in_directory([LIBS ...] [CASE_PER_PROCESS FILE_STEM ...] [THREADED FILE_STEM ...])
#
# One test program per *_test.cpp file of the calling directory, named after the file's path
# below tests/ (tests/pmf/pmfcaps_test.cpp gives pmf_pmfcaps_test). The programs of the files
# named after CASE_PER_PROCESS (pmfcaps_test) run each case in a process of its own; those
# named after THREADED are programs of threaded code (see pmf_add_test).
function(pmf_add_tests_in_directory)
  cmake_parse_arguments(ARG "" "" "LIBS;CASE_PER_PROCESS;THREADED" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" prefix "${prefix}")
  foreach(source IN LISTS test_sources)
    get_filename_component(name ${source} NAME_WE)
    set(flags)
    if(name IN_LIST ARG_CASE_PER_PROCESS)
      list(APPEND flags CASE_PER_PROCESS)
    endif()
    if(name IN_LIST ARG_THREADED)
      list(APPEND flags THREADED)
    endif()
    pmf_add_test(${prefix}_${name} SOURCES ${source} LIBS ${ARG_LIBS} ${flags})
  endforeach()
endfunction()

# pmf_add_check_program(NAME SOURCES ... [LIBS ...] [ARGS ...])
#
# A program on the Check unit-test library and the parser check driver (libs/pmf/check/parser.h),
# run by CTest as one test in Check's fork mode: each check case runs in a process of its own
# and the program fails when any case does. Its main initialises the framework, runs its suite
# and returns the number of failed cases.
function(pmf_add_check_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pmfparsercheck ${ARG_LIBS})
  if(PMF_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${PMF_ENV_PROGRAM} ${PMF_TEST_ENVIRONMENT} CK_FORK=yes
                                $<TARGET_FILE:${name}> ${ARG_ARGS})
  pmf_test_timeout(timeout 120)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
                       FIXTURES_REQUIRED "${PMF_TEST_REGISTRY_FIXTURE}")
endfunction()
