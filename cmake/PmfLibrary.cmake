# pmf_add_library(TARGET OUTPUT_NAME NAME PKG_CONFIG NAME DESCRIPTION TEXT SOURCES ...
#                 [HEADERS ...] [LIBS ...] [PKG_CONFIG_VARIABLES NAME=VALUE ...])
#
# A shared library of the framework or of a support library, named as installed
# (for instance OUTPUT_NAME plumora-0.10 gives libplumora-0.10.so).
#
# A library lives in a directory <root>/pmf/<library> (the core in <root>/pmf) and its headers
# are included as it installs them, <pmf/<library>/header.h> (<pmf/header.h> for the core):
# <root> is the library's public include directory.
#
# Installed: the library, its public HEADERS (paths relative to the library's directory) under
# include/plumora-0.10/pmf/<library>/, and the pkg-config file PKG_CONFIG.pc, which gives
# -I${includedir}/plumora-0.10, requires GLib, GObject and GModule and the pkg-config files of
# the framework's libraries among LIBS, and carries PKG_CONFIG_VARIABLES besides the usual
# directories. The file finds the prefix from its own place, so that it holds wherever the
# tree is installed (`cmake --install --prefix`, DESTDIR).
function(pmf_add_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;PKG_CONFIG;DESCRIPTION"
    "SOURCES;HEADERS;LIBS;PKG_CONFIG_VARIABLES" ${ARGN})
  if(NOT ARG_PKG_CONFIG OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "pmf_add_library(${target}): PKG_CONFIG and DESCRIPTION are required")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET default PMF_PKG_CONFIG ${ARG_PKG_CONFIG})
  target_link_libraries(${target} PUBLIC PkgConfig::GLIB pmf_compile_options ${ARG_LIBS})
  string(REGEX REPLACE "/pmf(/[^/]+)?$" "" include_root ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${target} PUBLIC ${include_root})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

  file(RELATIVE_PATH header_dir ${include_root} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(subdir ${header} DIRECTORY)
    install(FILES ${header}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plumora-0.10/${header_dir}/${subdir})
  endforeach()

  # The framework's libraries among LIBS, by the names of their pkg-config files (read when
  # the build is generated, so that a library may be defined after its users).
  set(requires)
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "^(plumora|pmf[a-z]+)$")
      list(APPEND requires "$<TARGET_PROPERTY:${lib},PMF_PKG_CONFIG>")
    endif()
  endforeach()
  list(APPEND requires glib-2.0 gobject-2.0 gmodule-2.0)
  list(JOIN requires " " requires)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
    set(prefix ${CMAKE_INSTALL_PREFIX})
  else()
    file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" up ${up})
    set(prefix "\${pcfiledir}/${up}")
  endif()
  set(variables "prefix=${prefix}" "exec_prefix=\${prefix}")
  foreach(dir LIBDIR INCLUDEDIR)
    string(TOLOWER ${dir} name)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
      list(APPEND variables "${name}=${CMAKE_INSTALL_${dir}}")
    else()
      list(APPEND variables "${name}=\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  list(APPEND variables ${ARG_PKG_CONFIG_VARIABLES})
  list(JOIN variables "\n" variables)
  set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PKG_CONFIG}.pc)
  file(GENERATE OUTPUT ${pc_file} CONTENT "${variables}

Name: ${ARG_PKG_CONFIG}
Description: ${ARG_DESCRIPTION}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${ARG_OUTPUT_NAME}
Cflags: -I\${includedir}/plumora-0.10
")
  install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
