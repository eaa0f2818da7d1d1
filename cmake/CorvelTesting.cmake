# SPDX-License-Identifier: GPL-3.0-or-later
if(NOT CORVEL_BUILD_TESTS)
  return()
endif()
find_package(GTest REQUIRED)

# corvel_add_test(NAME SOURCES files... LIBS targets...)
# One executable per module folder. Each test runs offscreen, in UTF-8, with its own program folder.
function(corvel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvel_options corvel_testsupport ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${home}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;CORVEL_HOME=${home};CORVEL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1:history_size=4"
    TIMEOUT 300)
endfunction()
