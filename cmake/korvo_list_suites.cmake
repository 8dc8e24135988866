# Run after a test program is linked (cmake -P): asks it for its test list and writes the names
# of its test suites into SUITES_FILE as set(KORVO_SUITES ...), which the CTest file of the
# program reads. Inputs: TEST_EXECUTABLE, SUITES_FILE.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end with '.', maybe followed by a "# TypeParam" comment;
  # case lines are indented; gtest_main prints a "Running main()" line first.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${SUITES_FILE}.new" "set(KORVO_SUITES [==[${suites}]==])\n")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
