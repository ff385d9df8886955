# Checks that one name never stands for two classes. Two classes of one qualified name break the
# one-definition rule silently: the linker keeps one vtable for both, and objects of the other class
# run the wrong virtual functions. Both checks run as tests:
#   qx_class_names_in_headers  parses one file that includes every header of the project (tests
#                              and benchmarks left out), where a second class of a name fails at once;
#   qx_class_names_in_objects  compares the vtables and type infos of each test program with the
#                              libraries (scripts/check_class_names.py), which also finds classes
#                              defined in source files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
get_property(qx_libraries GLOBAL PROPERTY QX_LIBRARIES)
get_property(qx_test_programs GLOBAL PROPERTY QX_TEST_PROGRAMS)

file(GLOB_RECURSE qx_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*.h)
list(FILTER qx_headers EXCLUDE REGEX "(^|/)(tests|bench|fuzz)/|^(build[^/]*|\\.[^/]*)/")
file(RELATIVE_PATH qx_binary_dir ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(NOT qx_binary_dir MATCHES "^\\.\\.")
  list(FILTER qx_headers EXCLUDE REGEX "^${qx_binary_dir}/")
endif()
list(SORT qx_headers)
set(qx_includes "// Made by cmake/QxChecks.cmake: every header of the project in one translation unit.\n")
foreach(header ${qx_headers})
  string(APPEND qx_includes "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qx_all_headers.cpp CONTENT "${qx_includes}")
add_library(qx_all_headers OBJECT EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/qx_all_headers.cpp)
target_link_libraries(qx_all_headers PRIVATE ${qx_libraries})
# A second class of a name is the parser's error: no code needs making (that took two thirds of
# the time). No object comes out, so the check runs afresh each time.
target_compile_options(qx_all_headers PRIVATE -fsyntax-only)
# An object left by an older build (which made code) would let ninja skip the check.
add_test(NAME qx_class_names_in_headers
         COMMAND sh -c "rm -f \"$1\" && exec \"$2\" --build \"$3\" --target qx_all_headers" sh
                 $<TARGET_OBJECTS:qx_all_headers> ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})

set(qx_groups)
foreach(program ${qx_test_programs})
  list(APPEND qx_groups $<TARGET_OBJECTS:${program}>)
  foreach(lib ${qx_libraries})
    list(APPEND qx_groups $<TARGET_FILE:${lib}>)
  endforeach()
  list(APPEND qx_groups --)
endforeach()
add_test(NAME qx_class_names_in_objects
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check_class_names.py ${qx_groups}
         COMMAND_EXPAND_LISTS)
