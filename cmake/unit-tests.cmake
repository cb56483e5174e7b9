# Read by ctest (the build folder's TEST_INCLUDE_FILES): one ctest test for each case that the unit
# tests' program lists, named Suite.Case, which runs that case alone. A case that skipped itself
# ends with the skip status 77 (src/lib/skip_status_test.cpp), and only that status makes it a
# skip: a case that printed GoogleTest's skip line and then ended with another status (a
# sanitizer's report at exit) failed. (GoogleTest's own discovery in CMake takes that line for a
# skip whatever the status, and a pattern, once set, cannot be taken back.)
#
# Set before it is read: unit_tests_program (the program) and unit_tests_folder (where it runs).

execute_process(COMMAND "${unit_tests_program}" --gtest_list_tests
                WORKING_DIRECTORY "${unit_tests_folder}" TIMEOUT 60
                OUTPUT_VARIABLE unit_tests_listing ERROR_VARIABLE unit_tests_errors
                RESULT_VARIABLE unit_tests_status)
if(NOT unit_tests_status EQUAL 0)
  # The whole program as one test, which fails as the listing did and says why.
  message(WARNING
          "${unit_tests_program} --gtest_list_tests: ${unit_tests_status} ${unit_tests_errors}")
  add_test(unit_tests "${unit_tests_program}")
  return()
endif()

string(REPLACE ";" "\\;" unit_tests_listing "${unit_tests_listing}")
string(REPLACE "\n" ";" unit_tests_lines "${unit_tests_listing}")
set(unit_tests_suite "")
foreach(unit_tests_line IN LISTS unit_tests_lines)
  # A parameter's value follows its case's name as a comment: the name alone is the test's.
  string(REGEX REPLACE " +#.*" "" unit_tests_name "${unit_tests_line}")
  if(unit_tests_name MATCHES "^  ([^ ]+)$")
    set(unit_tests_case "${unit_tests_suite}${CMAKE_MATCH_1}")
    add_test("${unit_tests_case}" "${unit_tests_program}" "--gtest_filter=${unit_tests_case}"
             --gtest_also_run_disabled_tests)
    set_tests_properties("${unit_tests_case}" PROPERTIES
                         WORKING_DIRECTORY "${unit_tests_folder}" SKIP_RETURN_CODE 77)
    if(unit_tests_case MATCHES "(^|[./])DISABLED_")
      set_tests_properties("${unit_tests_case}" PROPERTIES DISABLED TRUE)
    endif()
  elseif(unit_tests_name MATCHES "^([^ ]+\\.)$")
    set(unit_tests_suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
