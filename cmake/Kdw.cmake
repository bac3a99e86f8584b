# Build conventions shared by every target of the project.

# A compiler cache, when installed, shared by every clone on the machine: paths
# under the source tree are hashed relative to it and the working folder is left
# out of the hash, so another clone of the same commit hits (its debug info may
# name the first clone's build folder). No compile definition may hold an
# absolute path of the tree (kdw_built_files). Depend mode: a miss takes the
# included files from the compiler's own dependency list instead of running
# the preprocessor a second time.
option(KDW_CCACHE "Compile through ccache when it is installed" ON)
find_program(KDW_CCACHE_PROGRAM ccache)
if(KDW_CCACHE AND KDW_CCACHE_PROGRAM)
  set(KDW_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 ${KDW_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${KDW_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KDW_LAUNCHER})
endif()

# Debug information: only the line tables (-g1), which still give file:line in
# the sanitizers' reports and in a debugger's backtrace, at about half the
# compile time of -g. The same flags in every build on the machine, so that
# scripts/test hits what a developer's build put into the compiler cache.
# KDW_LINE_TABLES=OFF gives full -g (local variables in a debugger).
option(KDW_LINE_TABLES "Only line tables as debug information (-g1)" ON)
if(KDW_LINE_TABLES)
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# The system's own text is CP932: narrow literals are compiled to CP932 bytes.
# //TRANSLIT because the C++20 library headers hold a few characters CP932 lacks
# ("\u00b5s" in <chrono>); everything CP932 has converts exactly.
# clang (used only for the fuzz build) cannot change the execution character set;
# there literals stay UTF-8, which the fuzzed code does not depend on.
set(KDW_CHARSET_FLAGS -finput-charset=UTF-8)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KDW_CHARSET_FLAGS -fexec-charset=CP932//TRANSLIT)
endif()

set(KDW_WARNING_FLAGS -Wall -Wextra)
if(KDW_WERROR)
  list(APPEND KDW_WARNING_FLAGS -Werror)
endif()
# GCC 12's false -Wrestrict inside the library's string code, silenced for
# those library lines only (see the header).
set(KDW_SYSTEM_HEADER_PRELUDE "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KDW_SYSTEM_HEADER_PRELUDE -include${CMAKE_CURRENT_LIST_DIR}/gcc12_system_headers.h)
  list(APPEND KDW_WARNING_FLAGS $<$<COMPILE_LANGUAGE:CXX>:${KDW_SYSTEM_HEADER_PRELUDE}>)
endif()

if(KDW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KDW_TSAN)
  # ThreadSanitizer; only the headless tests are built and run with it (the GTK
  # libraries are not instrumented): target kdw_headless_tests.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KDW_FUZZ)
  # Every object carries the fuzzer's coverage hooks; only fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(KDW_ROOT_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

# Applies the project's flags to one of our own C++ targets.
function(kdw_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${KDW_CHARSET_FLAGS}>
    ${KDW_WARNING_FLAGS})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${KDW_ROOT_DIR}>)
endfunction()

# kdw_library(name STATIC|SHARED SOURCES ... [LIBS ...] [OUTPUT_NAME n])
function(kdw_library name kind)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} ${kind} ${A_SOURCES})
  kdw_target_defaults(${name})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# kdw_executable(name SOURCES ... [LIBS ...] [OUTPUT_NAME n])
function(kdw_executable name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kdw_target_defaults(${name})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# kdw_test(name SOURCES ... [LIBS ...] [WINDOW] [NO_MAIN])
# WINDOW marks tests that open windows; the test command runs ctest under Xvfb.
# NO_MAIN: the sources bring their own main() (GoogleTest's otherwise).
function(kdw_test name)
  if(NOT KDW_TESTS OR KDW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "WINDOW;NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kdw_target_defaults(${name})
  target_link_libraries(${name} PRIVATE kdw_test_support ${A_LIBS} GTest::gtest GTest::gmock)
  if(NOT A_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # Discovery at test time, so tests that need a display are listed under Xvfb too.
  set(label headless)
  if(A_WINDOW)
    set(label window)
  else()
    set_property(GLOBAL APPEND PROPERTY KDW_HEADLESS_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

# kdw_fuzzer(name SOURCES ... [LIBS ...]) — built only with KDW_FUZZ (clang).
function(kdw_fuzzer name)
  if(NOT KDW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kdw_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY KDW_FUZZERS ${name})
endfunction()

# kdw_built_files(target PRIVATE|PUBLIC NAME other [NAME other ...]) defines NAME
# as the path of other's file under the build's top folder, for
# kdwtest::BuiltFile() (tests/support/built_file.h). Relative rather than
# absolute, so that a clone in another folder compiles to the same objects and
# the compiler cache serves it.
function(kdw_built_files target scope)
  set(args ${ARGN})
  set(defs "")
  while(args)
    list(POP_FRONT args name other)
    list(APPEND defs "${name}=\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${other}>,${CMAKE_BINARY_DIR}>\"")
  endwhile()
  target_compile_definitions(${target} ${scope} ${defs})
endfunction()
