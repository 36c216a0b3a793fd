# Helpers shared by every folder's CMakeLists.

# Every warning is an error: the build stays free of them. (Not in the fuzz
# build, which another compiler makes and which gates nothing.)
option(KWA_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)
if(KWA_FUZZ)
  set(KWA_WARNINGS -Wall -Wextra)
  # Coverage for libFuzzer in every library the targets run.
  add_compile_options(-fsanitize=fuzzer-no-link)
else()
  set(KWA_WARNINGS -Wall -Wextra -Werror)
endif()

# KWA_SANITIZE: the test build (scripts/test) runs every program under
# AddressSanitizer and UndefinedBehaviorSanitizer; any finding stops the
# program, so the test that ran it fails. scripts/run and bench/ use the plain
# optimised build.
option(KWA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KWA_SANITIZE)
  set(KWA_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${KWA_SANITIZER_FLAGS})
  add_link_options(${KWA_SANITIZER_FLAGS})
endif()

# One precompiled header for Qt and the standard library (cmake/pch.h), built
# once by kwa_pch and reused by every library and test. A header of its own
# for each target cost a compile of over a minute and 130 MB each (25 MB in
# the compiler cache), some fifty times a build: those evicted the cache. All
# targets compile with the same flags (-fPIC everywhere, as Qt asks), and the
# definitions that differ between them (QT_<module>_LIB, KWA_...) do not occur
# in the header, so one serves them all.
add_library(kwa_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_compile_options(kwa_pch PRIVATE ${KWA_WARNINGS})
target_link_libraries(kwa_pch PUBLIC Qt6::Core)
target_precompile_headers(kwa_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)

# kwa_library(<name> SOURCES ... LIBS ...)
# One static library per folder, on the shared precompiled header.
function(kwa_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KWA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM kwa_pch)
endfunction()

# The test programs' own units compile at -O0: they are thin (the code under
# test is in the libraries, at -O1), but GoogleTest's expanded assertions under
# the sanitizers made each one cost about twice the processor time at -O1.
# In the sanitized build they keep AddressSanitizer and leave out the
# undefined-behaviour checks, which took a third of each test unit's compile
# (the product's libraries keep both; the runtime of both is linked in).
set(KWA_TEST_OPTIONS -O0)
if(KWA_SANITIZE)
  list(APPEND KWA_TEST_OPTIONS -fno-sanitize=undefined,float-cast-overflow)
endif()

# kwa_test(<name> SOURCES ... LIBS ...)
# A GoogleTest executable run through CTest on Qt's offscreen platform, on the
# test programs' precompiled header (kwa_test_pch, tests/CMakeLists.txt).
function(kwa_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KWA_WARNINGS} ${KWA_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE kwa_test_support ${ARG_LIBS} GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM kwa_test_pch)
  # CTest runs each program whole, all its tests in one process, as a
  # developer runs it: a test that leaves the process other than it found it
  # (an event filter, a window, a setting) fails the tests after it here. It
  # is also quicker: a sanitized program takes about a second to start, which
  # one process a test paid some 1,500 times a run.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 2400)
endfunction()

# kwa_test_paths(<test> [NAME=path]...)
# Gives a test program the paths it needs at run time (helper programs,
# fixture folders) as the macros of a header of its own, kwa_test_paths.h,
# rather than as compile definitions: only the files that include the header
# depend on where the checkout and the build are, so the compiler cache
# shares the other units of the program between checkouts. One call a test.
function(kwa_test_paths name)
  set(content "#pragma once\n\n// Written by the build: where this test program finds what it runs.\n")
  foreach(entry ${ARGN})
    if(NOT entry MATCHES "^([A-Z0-9_]+)=(.+)$")
      message(FATAL_ERROR "kwa_test_paths: '${entry}' is not NAME=path")
    endif()
    string(APPEND content "#define ${CMAKE_MATCH_1} \"${CMAKE_MATCH_2}\"\n")
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths)
  file(GENERATE OUTPUT ${dir}/kwa_test_paths.h CONTENT "${content}")
  target_include_directories(${name} PRIVATE ${dir})
endfunction()

# kwa_bench(<name> SOURCES ... LIBS ...)
function(kwa_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KWA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  # `benchmarks` (bench/CMakeLists.txt) builds them all: scripts/build benchmarks.
  add_dependencies(benchmarks ${name})
endfunction()
