# Run as a test (cmake -P): fails when the real-window program TEST_EXECUTABLE has a test suite
# that SUITES (comma-separated) does not name. korvo_add_xvfb_suites gives each suite of SUITES
# its test: a suite added to the program and not to the list would never run.
cmake_policy(SET CMP0057 NEW)   # if(... IN_LIST ...)
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${result}")
endif()
string(REPLACE "," ";" SUITES "${SUITES}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_]+)\\.$")
    if(NOT CMAKE_MATCH_1 IN_LIST SUITES)
      message(FATAL_ERROR "suite ${CMAKE_MATCH_1} of ${TEST_EXECUTABLE} has no xvfb test")
    endif()
  endif()
endforeach()
