# pmf_add_plugin(MODULE SOURCES ... [LIBS ...])
#
# A plug-in module: one loadable shared object, libpmf<MODULE>.so, placed in the build tree's
# plug-in directory and installed in the framework's plug-in directory.
function(pmf_add_plugin module)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target pmfplugin_${module})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pmf${module}
    LIBRARY_OUTPUT_DIRECTORY ${PMF_BUILD_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE plumora ${ARG_LIBS})
  install(TARGETS ${target} LIBRARY DESTINATION ${PMF_INSTALL_PLUGIN_DIR})
endfunction()
