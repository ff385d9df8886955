# Shared helpers: each subsystem folder's CMakeLists.txt stays a few lines.
#
#   qx_add_subsystem(<target> [DEPS <libs>...] [EXCLUDE <files>...] [EXCLUDE_DIRS <folders>...])
#     A static library from every .cpp below the calling folder (tests/, the EXCLUDE files and
#     the EXCLUDE_DIRS folders, given relative to the folder, left out), plus, when tests/ holds
#     sources, a GoogleTest program <target>_tests.

# -Wrestrict is off: g++ 12 reports false overlaps inside std::string concatenation at -O2.
# QX_WERROR (on in scripts/test.sh, so in CI) turns every warning into an error.
set(QX_WARNINGS -Wall -Wextra -Wshadow -Wno-restrict)
if(QX_WERROR)
  list(APPEND QX_WARNINGS -Werror)
endif()

function(qx_add_subsystem target)
  cmake_parse_arguments(QX "" "" "DEPS;TEST_DEPS;EXCLUDE;EXCLUDE_DIRS" ${ARGN})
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
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        # Qt's and fontconfig's own allocations only (one list for every test program).
        ENVIRONMENT_MODIFICATION
          "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
    endif()
  endif()
endfunction()
