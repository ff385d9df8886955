# Run after a test program is linked (cmake -P): lists its tests and writes one ctest entry per
# test suite, named "<suite>.*", which runs the whole suite in one process.
#
#   -D EXE=<test program> -D OUT=<ctest file to write>
#
# For programs whose every test would otherwise pay a process start of its own (the UI tests start
# Qt once per process). The names go into qx_suite_tests for the properties set by the includer.

execute_process(COMMAND "${EXE}" --gtest_list_tests
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

set(script "set(qx_suite_tests)\n")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end with "." (a typed suite adds "  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${suite}.*]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "list(APPEND qx_suite_tests [==[${suite}.*]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
