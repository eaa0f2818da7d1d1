# SPDX-License-Identifier: GPL-3.0-or-later
# One INTERFACE target carries the language level, warnings and sanitizers for every target.
add_library(corvel_options INTERFACE)
target_compile_features(corvel_options INTERFACE cxx_std_20)
target_compile_options(corvel_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast>)
target_compile_definitions(corvel_options INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)
if(CORVEL_WERROR)
  target_compile_options(corvel_options INTERFACE -Werror)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(corvel_options INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(CORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVEL_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  # Without the function-type check: clang 14 cannot assemble it together with coverage
  # instrumentation in coroutine code ("Cannot represent a difference across sections").
  target_compile_options(corvel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(corvel_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(corvel_options INTERFACE _GLIBCXX_ASSERTIONS)
elseif(CORVEL_TSAN)
  # Data races between the engine, the network workers, the lane-control threads and the camera
  # libraries' callback threads; the Address and Undefined sanitizers cannot run beside it.
  target_compile_options(corvel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(corvel_options INTERFACE -fsanitize=thread)
elseif(CORVEL_SANITIZE)
  target_compile_options(corvel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(corvel_options INTERFACE -fsanitize=address,undefined)
endif()

# Adds a library target for one source folder, linked to the shared options.
function(corvel_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC corvel_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
endfunction()
