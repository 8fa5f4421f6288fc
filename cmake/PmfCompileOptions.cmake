# Compiler flags shared by every target of the tree.

add_library(pmf_compile_options INTERFACE)
target_compile_options(pmf_compile_options INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # clang checks the lock annotations of pmf/cxx/lock.h.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  $<$<BOOL:${PMF_WERROR}>:-Werror>
  # A library's calls to its own exported functions (type functions, references, pushes)
  # are bound inside it, without a trip through the PLT; nothing here is interposed.
  -fno-semantic-interposition)
target_compile_definitions(pmf_compile_options INTERFACE
  GLIB_VERSION_MIN_REQUIRED=GLIB_VERSION_2_74
  GLIB_VERSION_MAX_ALLOWED=GLIB_VERSION_2_74
  # Optimised builds cast without asking the type system on every buffer; the Debug build
  # keeps the checked casts.
  $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:G_DISABLE_CAST_CHECKS>)
target_include_directories(pmf_compile_options INTERFACE ${PROJECT_SOURCE_DIR})

if(PMF_SANITIZE)
  set(PMF_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  target_compile_options(pmf_compile_options INTERFACE ${PMF_SANITIZER_FLAGS})
  target_link_options(pmf_compile_options INTERFACE ${PMF_SANITIZER_FLAGS})
endif()

# Coverage feedback for the libFuzzer targets of tests/fuzz (clang only).
if(PMF_FUZZ)
  target_compile_options(pmf_compile_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
