# Run after each build of a Qt Test binary (cmake -DBIN=... -DPROPS=... -DOUT=... -P this): writes OUT, the
# ctest file that registers each of the binary's test functions as a test of its own. PROPS names the
# binary's test (TEST_NAME), its label (TEST_LABEL) and the tests' environment (TEST_ENV).
include(${PROPS})
# Listing needs no display, and the listing run's own exit is no place to look for leaks.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${BIN} -functions RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} -functions failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(text "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(fn ${CMAKE_MATCH_1})
    string(APPEND text "add_test([==[${TEST_NAME}.${fn}]==] [==[${BIN}]==] [==[${fn}]==])\n"
      "set_tests_properties([==[${TEST_NAME}.${fn}]==] PROPERTIES TIMEOUT 300 LABELS ${TEST_LABEL}\n"
      "  ENVIRONMENT [==[${TEST_ENV}]==])\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${BIN} -functions listed no test functions: ${out}")
endif()
file(WRITE ${OUT} "${text}")
