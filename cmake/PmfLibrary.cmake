# pmf_add_library(TARGET OUTPUT_NAME SOURCES ... [LIBS ...])
#
# A shared library of the framework or of a support library, named as installed
# (for instance OUTPUT_NAME plumora-0.10 gives libplumora-0.10.so).
#
# A library lives in a directory <root>/pmf/<library> (the core in <root>/pmf) and its headers
# are included as it installs them, <pmf/<library>/header.h> (<pmf/header.h> for the core):
# <root> is the library's public include directory.
function(pmf_add_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET default)
  target_link_libraries(${target} PUBLIC PkgConfig::GLIB pmf_compile_options ${ARG_LIBS})
  string(REGEX REPLACE "/pmf(/[^/]+)?$" "" include_root ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${target} PUBLIC ${include_root})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
