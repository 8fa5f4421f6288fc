# Compiler flags shared by every target of the tree.

# The compiler cache, where the machine has it (./dev installs it). Paths below the source
# directory are hashed relative to it and the build directory is left out of the hash, so that
# every tree of every checkout (a CI clone, a second work tree) reuses what another compiled.
# A precompiled header is hashed by the checksum beside it (FILE.sum) where there is one. In
# its depend mode the cache learns a source's headers from the dependency file the compiler
# writes anyway, instead of running the preprocessor before the compiler: a source not in the
# cache is compiled and not preprocessed first as well (a seventh less processor time for a
# tree built from nothing).
find_program(PMF_CCACHE ccache)
find_program(PMF_ENV_PROGRAM env REQUIRED)
if(PMF_CCACHE)
  set(launcher ${PMF_ENV_PROGRAM} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_ctime,include_file_mtime
      CCACHE_PCH_EXTSUM=1 CCACHE_DEPEND=1 CCACHE_MAXSIZE=16G ${PMF_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# LLVM's linker, where the machine has it (./dev installs it): it links the same objects with
# a third of the GNU linker's time, and a tree links some two thousand libraries, modules and
# programs.
find_program(PMF_LLD ld.lld)
if(PMF_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_library(pmf_compile_options INTERFACE)
target_compile_options(pmf_compile_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # clang checks the lock annotations of pmf/cxx/lock.h.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  $<$<BOOL:${PMF_WERROR}>:-Werror>
  # A library's calls to its own exported functions (type functions, references, pushes)
  # are bound inside it, without a trip through the PLT; nothing here is interposed.
  -fno-semantic-interposition
  # Functions start on a cache line in optimised builds: the hot paths (a push, a filter's
  # chain, a parser's loop) then fetch and predict the same way whatever code lies before
  # them, and measured faster (identity hop, mp3parse, mpegtsparse) than at 16 or 32 bytes.
  $<$<CONFIG:Release,RelWithDebInfo>:-falign-functions=64>)
target_compile_definitions(pmf_compile_options INTERFACE
  GLIB_VERSION_MIN_REQUIRED=GLIB_VERSION_2_74
  GLIB_VERSION_MAX_ALLOWED=GLIB_VERSION_2_74
  # Optimised builds cast without asking the type system on every buffer; the Debug build
  # keeps the checked casts.
  $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:G_DISABLE_CAST_CHECKS>)
# Headers outside the libraries are included by their path from the repository root, in the
# source tree or, for generated ones, in the build tree: "plugins/elements/queue_core.h",
# "tests/support/pmf_test_log.h". pmf_add_library adds each library's own include root.
target_include_directories(pmf_compile_options INTERFACE ${PROJECT_SOURCE_DIR}
  ${PROJECT_BINARY_DIR})

if(PMF_SANITIZE)
  # Without UndefinedBehaviorSanitizer's null and alignment checks. A null dereference stops
  # the test at AddressSanitizer's segmentation fault report, with its stack, all the same, and
  # x86-64 reads misaligned words as it reads aligned ones. Those two checks account for four
  # fifths of the instrumented data (g++ gives each check site a descriptor and each descriptor
  # a guarded global of AddressSanitizer's): a library's data grows fivefold, and every process
  # of the test run pays for relocating it at start-up.
  # Without clang's function and enum checks too: the first would report every GLib callback
  # called through a cast function pointer (class and instance init functions, signal
  # handlers), as GObject code does by design, the second every enumeration value outside the
  # listed ones, which the C interfaces take from their callers and answer for.
  set(PMF_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=null,alignment
      $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function,enum>
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(pmf_compile_options INTERFACE ${PMF_SANITIZER_FLAGS})
  target_link_options(pmf_compile_options INTERFACE ${PMF_SANITIZER_FLAGS})
endif()

# The ThreadSanitizer build (./dev tsan): the whole tree under -fsanitize=thread, and in every
# program the GLib locks on pthread primitives that ThreadSanitizer sees
# (tests/support/pmf_tsan_glib.cpp). It cannot be combined with AddressSanitizer.
if(PMF_TSAN)
  if(PMF_SANITIZE)
    message(FATAL_ERROR "PMF_TSAN and PMF_SANITIZE cannot be combined")
  endif()
  set(PMF_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(pmf_compile_options INTERFACE ${PMF_TSAN_FLAGS})
  target_link_options(pmf_compile_options INTERFACE ${PMF_TSAN_FLAGS})
  add_library(pmf_tsan_glib STATIC ${PROJECT_SOURCE_DIR}/tests/support/pmf_tsan_glib.cpp)
  target_compile_options(pmf_tsan_glib PRIVATE -Wall -Wextra -Werror ${PMF_TSAN_FLAGS})
  target_link_libraries(pmf_tsan_glib PUBLIC PkgConfig::GLIB ${CMAKE_DL_LIBS})
  # Whole, so that every definition is in the program, and exported, so that the libraries
  # and the modules loaded later bind to it before GLib.
  set(is_program "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  target_link_libraries(pmf_compile_options INTERFACE
    "$<${is_program}:$<LINK_LIBRARY:WHOLE_ARCHIVE,pmf_tsan_glib>>")
  target_link_options(pmf_compile_options INTERFACE
    "$<${is_program}:LINKER:--export-dynamic-symbol=g_*>")
endif()

# The fuzzing tree (tests/fuzz/run.sh): the whole tree with libFuzzer's coverage feedback,
# AddressSanitizer and UndefinedBehaviorSanitizer, so that the code a target reaches in the core
# and the support libraries is watched and steers the fuzzer as the target's own code does.
# Unlike the test tree, enumeration values outside the listed ones are reported: a reader of
# outside bytes must not load them. Without the function check, for the reason given above.
if(PMF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR PMF_SANITIZE OR PMF_TSAN)
    message(FATAL_ERROR "PMF_FUZZ needs clang, without PMF_SANITIZE and PMF_TSAN")
  endif()
  set(PMF_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize=null,alignment,function
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(pmf_compile_options INTERFACE ${PMF_FUZZ_FLAGS}
    -fsanitize=fuzzer-no-link)
  target_link_options(pmf_compile_options INTERFACE ${PMF_FUZZ_FLAGS})
endif()
