# Shared helpers: each subsystem folder's CMakeLists.txt stays a few lines.
#
#   qx_add_subsystem(<target> [DEPS <libs>...] [EXCLUDE <files>...] [EXCLUDE_DIRS <folders>...]
#                    [TESTS_PER_SUITE])
#     A static library from every .cpp below the calling folder (tests/, the EXCLUDE files and
#     the EXCLUDE_DIRS folders, given relative to the folder, left out), plus, when tests/ holds
#     sources, a GoogleTest program <target>_tests. CTest runs each test in a process of its own,
#     or, with TESTS_PER_SUITE, each test suite in one process (for programs whose start is dear,
#     as the UI tests' start of Qt).

# -Wrestrict is off: g++ 12 reports false overlaps inside std::string concatenation at -O2.
# QX_WERROR (on in scripts/test.sh, so in CI) turns every warning into an error.
set(QX_WARNINGS -Wall -Wextra -Wshadow -Wno-restrict)
if(QX_WERROR)
  list(APPEND QX_WARNINGS -Werror)
endif()

function(qx_add_subsystem target)
  cmake_parse_arguments(QX "TESTS_PER_SUITE" "" "DEPS;TEST_DEPS;EXCLUDE;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(dir ${QX_EXCLUDE_DIRS})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  foreach(file ${QX_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT srcs)
    # A folder whose first sources have not landed yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${QX_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  set_property(GLOBAL APPEND PROPERTY QX_LIBRARIES ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QX_WARNINGS})
  target_link_libraries(${target} PUBLIC ${QX_DEPS})
  if(QX_TESTS)
    file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_srcs)
      add_executable(${target}_tests ${test_srcs})
      set_property(GLOBAL APPEND PROPERTY QX_TEST_PROGRAMS ${target}_tests)
      target_compile_options(${target}_tests PRIVATE ${QX_WARNINGS})
      target_link_libraries(${target}_tests PRIVATE ${target} ${QX_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
      # Qt's and fontconfig's own allocations only (one list for every test program).
      set(test_properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION
          "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
      if(QX_TESTS_PER_SUITE)
        qx_add_suite_tests(${target}_tests PROPERTIES ${test_properties})
      else()
        gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ${test_properties})
      endif()
    endif()
  endif()
endfunction()

# One CTest entry per test suite of a test program, "<suite>.*", found by listing the program's
# tests once it is linked (as gtest_discover_tests finds single tests).
#   qx_add_suite_tests(<test program target> [PROPERTIES <test properties>...])
function(qx_add_suite_tests target)
  cmake_parse_arguments(QX "" "" "PROPERTIES" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${ctest_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/QxSuiteTests.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(properties "")
  foreach(p IN LISTS QX_PROPERTIES)
    string(APPEND properties " [==[${p}]==]")
  endforeach()
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "  if(qx_suite_tests)\n"
    "    set_tests_properties(\${qx_suite_tests} PROPERTIES${properties})\n"
    "  endif()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# A test on a real X server: xvfb-run (a free display, a 1024x768 screen of 24 bits) starts the
# COMMAND with the X platform and the project's leak suppressions in its environment, the
# ENVIRONMENT entries given between the two; TIMEOUT in seconds, RUN_SERIAL for a run of the whole
# program that needs the machine to itself. The caller checks that XVFB_RUN (and what else the run
# needs) was found.
#   qx_add_xvfb_test(<name> [TIMEOUT <seconds>] [RUN_SERIAL] COMMAND <program> <args>...
#                    [ENVIRONMENT <NAME=value>...])
function(qx_add_xvfb_test name)
  cmake_parse_arguments(PARSE_ARGV 1 QX "RUN_SERIAL" "TIMEOUT" "COMMAND;ENVIRONMENT")
  add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" ${QX_COMMAND})
  set(environment "QT_QPA_PLATFORM=xcb" ${QX_ENVIRONMENT}
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  if(QX_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${QX_TIMEOUT})
  endif()
  if(QX_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# A run of the real program on a real X server, driven by the script tests/<script> of the calling
# folder: the script gets scripts/run.sh, the program, the files of the TARGETS (the helper programs
# that make its users and stores) and its output folder test-output-xvfb/<output> of the build.
#   qx_add_program_run(<name> <script> <output> [TIMEOUT <seconds>] [RUN_SERIAL] [TARGETS <targets>...])
function(qx_add_program_run name script output)
  cmake_parse_arguments(PARSE_ARGV 3 QX "RUN_SERIAL" "TIMEOUT" "TARGETS")
  set(files "")
  foreach(target IN LISTS QX_TARGETS)
    list(APPEND files $<TARGET_FILE:${target}>)
  endforeach()
  set(options "")
  if(QX_TIMEOUT)
    list(APPEND options TIMEOUT ${QX_TIMEOUT})
  endif()
  if(QX_RUN_SERIAL)
    list(APPEND options RUN_SERIAL)
  endif()
  qx_add_xvfb_test(${name} ${options}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/${script} ${PROJECT_SOURCE_DIR}/scripts/run.sh
            $<TARGET_FILE:Quorvantis2> ${files} ${CMAKE_BINARY_DIR}/test-output-xvfb/${output})
endfunction()
