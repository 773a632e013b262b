# cmake -DNM=<nm> -DLIBRARY=<Sconce.so or Sconce.dll> -P check-no-test-hooks.cmake
# Fails when the shipped plug-in defines a test switch: a symbol named
# ...ForTesting, or one of tests/testlib's.
execute_process(COMMAND ${NM} -C ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "${NM} could not list the symbols of ${LIBRARY}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]*(ForTesting|testlib::)[^\n]*" hooks "${symbols}")
if(hooks)
  list(JOIN hooks "\n" hooks)
  message(FATAL_ERROR "${LIBRARY} holds test hooks:\n${hooks}")
endif()
