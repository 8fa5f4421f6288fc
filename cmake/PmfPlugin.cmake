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
