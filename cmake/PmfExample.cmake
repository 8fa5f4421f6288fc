# pmf_add_example(NAME SOURCES ... [LIBS ...] [DATA ...])
#
# A demonstration program: built into bin/ beside the tools and installed beside them under
# NAME, for users to run, with the DATA files it loads from beside it. The ThreadSanitizer tree
# builds none of them.
function(pmf_add_example name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DATA" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE plumora ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE G_LOG_DOMAIN="${name}")
  if(PMF_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The install test expects each of them beside the tools, with their data files.
  set_property(GLOBAL APPEND PROPERTY PMF_EXAMPLES ${name})
  foreach(file IN LISTS ARG_DATA)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_BINDIR})
    get_filename_component(file_name ${file} NAME)
    set_property(GLOBAL APPEND PROPERTY PMF_EXAMPLES ${file_name})
  endforeach()
endfunction()
