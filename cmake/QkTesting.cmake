# Helpers shared by every test folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# qk_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS unit ...] [RESOURCE_GROUPS spec])
# Builds one GoogleTest binary and registers each of its cases with ctest; each case takes the
# RESOURCE_GROUPS given (ctest's test property) when ctest is given a resource spec file.
# Cases labelled "unit", and the whole-program cases labelled "e2e-sanitized", also run in the
# sanitizer configuration; with QK_UNIT_TESTS_ONLY the other binaries are not built at all. A
# binary has one label.
function(qk_add_gtest)
  cmake_parse_arguments(T "" "NAME;RESOURCE_GROUPS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(QK_UNIT_TESTS_ONLY AND NOT "unit" IN_LIST T_LABELS AND NOT "e2e-sanitized" IN_LIST T_LABELS)
    return()
  endif()
  set(T_RESOURCE_GROUPS_PROPERTY)
  if(T_RESOURCE_GROUPS)
    set(T_RESOURCE_GROUPS_PROPERTY RESOURCE_GROUPS "${T_RESOURCE_GROUPS}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # The test programs' own sources are compiled without optimisation: it cuts about a third of the
  # time they take to build, and the code under test, in the libraries, keeps its optimised build.
  target_compile_options(${T_NAME} PRIVATE -O0)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}" ${T_RESOURCE_GROUPS_PROPERTY}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qk_add_test_subdirectories()
# Adds every folder below the current one that has a CMakeLists.txt, in name order.
function(qk_add_test_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
