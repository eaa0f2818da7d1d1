# SPDX-License-Identifier: GPL-3.0-or-later
if(NOT CORVEL_BUILD_TESTS)
  return()
endif()
find_package(GTest REQUIRED)

# corvel_add_test(NAME SOURCES files... LIBS targets... [XVFB])
# One executable per module folder. Each test runs offscreen, in UTF-8, with its own program folder;
# with XVFB it runs on a 1920x1080 X server of its own instead (xvfb-run, the xcb platform).
function(corvel_add_test name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvel_options corvel_testsupport ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(platform offscreen)
  if(ARG_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  # ThreadSanitizer runs the code several times slower; the end-to-end programs need the room.
  set(timeout 300)
  if(CORVEL_TSAN)
    set(timeout 1500)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${home}
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};LANG=C.UTF-8;CORVEL_HOME=${home};CORVEL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1:history_size=4"
    TIMEOUT ${timeout})
endfunction()
