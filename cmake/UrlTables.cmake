# The tables the URL scan reduces hosts with, generated from Debian's data
# (publicsuffix, unicode-idna, unicode-data) and compiled into the plug-in,
# which needs no file of theirs at run time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(RAVELIN_PUBLIC_SUFFIX_LIST /usr/share/publicsuffix/public_suffix_list.dat
    CACHE FILEPATH "The Public Suffix List compiled into the plug-in")
set(RAVELIN_IDNA_MAPPING_TABLE /usr/share/unicode/idna/IdnaMappingTable.txt
    CACHE FILEPATH "The UTS 46 mapping table compiled into the plug-in")
set(RAVELIN_UNICODE_DATA /usr/share/unicode CACHE PATH "The Unicode character database (its extracted/ files)")
foreach(_input ${RAVELIN_PUBLIC_SUFFIX_LIST} ${RAVELIN_IDNA_MAPPING_TABLE}
               ${RAVELIN_UNICODE_DATA}/extracted/DerivedBidiClass.txt)
  if(NOT EXISTS ${_input})
    message(FATAL_ERROR "${_input} is missing: run scripts/install-deps.sh (packages publicsuffix, unicode-idna, unicode-data)")
  endif()
endforeach()

# The list's version is its Debian package's; a list from elsewhere is
# named by its date.
execute_process(COMMAND dpkg-query -S ${RAVELIN_PUBLIC_SUFFIX_LIST}
                OUTPUT_VARIABLE _psl_owner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE ":.*" "" _psl_package "${_psl_owner}")
set(RAVELIN_PUBLIC_SUFFIX_VERSION "")
if(_psl_package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${_psl_package}
                  OUTPUT_VARIABLE RAVELIN_PUBLIC_SUFFIX_VERSION ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT RAVELIN_PUBLIC_SUFFIX_VERSION)
  file(TIMESTAMP ${RAVELIN_PUBLIC_SUFFIX_LIST} RAVELIN_PUBLIC_SUFFIX_VERSION "%Y%m%d" UTC)
endif()
# For the install note of make dist.
file(WRITE ${CMAKE_BINARY_DIR}/public-suffix-list-version.txt "${RAVELIN_PUBLIC_SUFFIX_VERSION}\n")

set(_generated ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${_generated}/PublicSuffixTable.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen-public-suffix-table.py
          ${RAVELIN_PUBLIC_SUFFIX_LIST} ${RAVELIN_PUBLIC_SUFFIX_VERSION} ${_generated}/PublicSuffixTable.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen-public-suffix-table.py ${RAVELIN_PUBLIC_SUFFIX_LIST}
  COMMENT "Public Suffix List ${RAVELIN_PUBLIC_SUFFIX_VERSION} -> table")
set(_ucd ${RAVELIN_UNICODE_DATA})
add_custom_command(
  OUTPUT ${_generated}/IdnaTable.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen-idna-table.py
          ${RAVELIN_IDNA_MAPPING_TABLE} ${_ucd} ${_generated}/IdnaTable.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen-idna-table.py ${RAVELIN_IDNA_MAPPING_TABLE}
          ${_ucd}/extracted/DerivedCombiningClass.txt ${_ucd}/extracted/DerivedGeneralCategory.txt
          ${_ucd}/extracted/DerivedBidiClass.txt ${_ucd}/extracted/DerivedJoiningType.txt
          ${_ucd}/DerivedNormalizationProps.txt
  COMMENT "UTS 46 mapping table -> table")
set(RAVELIN_URL_TABLES ${_generated}/PublicSuffixTable.cpp ${_generated}/IdnaTable.cpp)
