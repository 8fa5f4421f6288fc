# pmf_add_plugin(MODULE SOURCES ... [LIBS ...] [OUTPUT_DIRECTORY DIR])
#
# A plug-in module: one loadable shared object, libpmf<MODULE>.so, placed in the build tree's
# plug-in directory and installed in the framework's plug-in directory. With OUTPUT_DIRECTORY
# (modules the tests build for themselves) it goes to DIR instead and is not installed.
#
# The module's own headers are included by their path from the repository root
# ("plugins-teskor/pmf/colorspace/pmfcolorspace.h"), the libraries' as they install them
# (<pmf/pmf.h>, <pmf/video/video.h>); the include directories for both come with the framework
# core and the libraries in LIBS, so a module adds none of its own. A module's static library
# (code that tests reach without the registry) links plumora and gets the same.
function(pmf_add_plugin module)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  set(target pmfplugin_${module})
  add_library(${target} MODULE ${ARG_SOURCES})
  set(output_directory ${PMF_BUILD_PLUGIN_DIR})
  if(ARG_OUTPUT_DIRECTORY)
    set(output_directory ${ARG_OUTPUT_DIRECTORY})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pmf${module}
    LIBRARY_OUTPUT_DIRECTORY ${output_directory}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE plumora ${ARG_LIBS})
  if(NOT ARG_OUTPUT_DIRECTORY)
    install(TARGETS ${target} LIBRARY DESTINATION ${PMF_PLUGIN_DESTINATION})
  endif()
endfunction()

# pmf_add_module_library(TARGET SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [DEFINITIONS ...]
#                        [PRIVATE_DEFINITIONS ...] [DEFAULT_VISIBILITY])
#
# A module's static library: the code of a module (or what modules share) that tests and fuzz
# targets reach without the registry, linked into the module with its entry point. LIBS are
# linked PUBLIC, PRIVATE_LIBS privately; DEFINITIONS are compile definitions its users get too,
# PRIVATE_DEFINITIONS its own (the log domain). Its symbols are hidden, so that the modules that
# link it export none of them; DEFAULT_VISIBILITY leaves them visible (the core elements and
# indexers, whose modules export their types' functions).
#
# In a support library's directory, <root>/pmf-libs/pmf/<library>, its headers are included as
# the library's (<pmf/<library>/header.h>): <root>/pmf-libs is its public include directory.
function(pmf_add_module_library target)
  cmake_parse_arguments(ARG "DEFAULT_VISIBILITY" ""
    "SOURCES;LIBS;PRIVATE_LIBS;DEFINITIONS;PRIVATE_DEFINITIONS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(NOT ARG_DEFAULT_VISIBILITY)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
      C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_DEFINITIONS OR ARG_PRIVATE_DEFINITIONS)
    target_compile_definitions(${target} PUBLIC ${ARG_DEFINITIONS}
      PRIVATE ${ARG_PRIVATE_DEFINITIONS})
  endif()
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/pmf-libs/pmf/[^/]+$")
    string(REGEX REPLACE "/pmf/[^/]+$" "" include_root ${CMAKE_CURRENT_SOURCE_DIR})
    target_include_directories(${target} PUBLIC ${include_root})
  endif()
endfunction()
