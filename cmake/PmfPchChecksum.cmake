# cmake -DCOMPILER=CLANG -DPCH=FILE -DBINARY_DIR=DIR -DSOURCE_DIR=DIR -P PmfPchChecksum.cmake
#
# Writes FILE.sum, the checksum the compiler cache hashes in place of the precompiled header
# FILE (its pch_external_checksum): of what clang says the header was built from (language,
# target and preprocessor options, header search options, the files read), with the build and
# source directories written as "<build>" and "<source>", and of every file read. A
# precompiled header holds the paths of the tree it was built in, so its own bytes differ from
# one checkout to the next; this checksum does not, and a new clone finds the objects another
# compiled with the same header.
execute_process(COMMAND ${COMPILER} -cc1 -module-file-info ${PCH}
                OUTPUT_VARIABLE info ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the precompiled header ${PCH}: ${error}")
endif()

string(REGEX MATCHALL "Input file: [^\n]+" inputs "${info}")
set(contents)
foreach(input IN LISTS inputs)
  string(REGEX REPLACE "^Input file: " "" path "${input}")
  string(REGEX REPLACE " \\[[A-Za-z]+\\]$" "" path "${path}")
  file(SHA256 "${path}" digest)
  string(APPEND contents "${digest}\n")
endforeach()

# The build tree first: it may lie inside the source tree.
string(REPLACE "${BINARY_DIR}" "<build>" info "${info}")
string(REPLACE "${SOURCE_DIR}" "<source>" info "${info}")
string(SHA256 checksum "${info}${contents}")
file(WRITE "${PCH}.sum" "${checksum}\n")
