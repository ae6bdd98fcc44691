# Project-wide compile settings and the small helpers every folder uses.

add_compile_options(-Wall -Wextra)

# A compiler cache when one is installed: the three flavours of the test command and
# repeated builds reuse what they compiled before.
find_program(BV_CCACHE ccache)
if(BV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${BV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${BV_CCACHE})
endif()
# mold links the hundred test programs of each flavour about ten times faster than ld.bfd.
find_program(BV_MOLD ld.mold)
if(BV_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

if(BRISVALE_SANITIZE)
  # Any report fails the program, so a test that trips a sanitizer fails.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(BRISVALE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRISVALE_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Source folder of the whole tree, for includes of the form "lib/util/format.h".
set(BV_SRC ${PROJECT_SOURCE_DIR}/src)

# Adds every child folder of the current one that has a CMakeLists.txt, in name
# order, so a new component only has to create its own folder.
function(bv_add_child_dirs)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# bv_library(NAME SOURCES ... [LIBS ...]): a static library of the tree.
function(bv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${BV_SRC})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# bv_test(NAME SOURCES ... [LIBS ...]): a GoogleTest program registered with CTest.
# Tests run in their own temporary documents directory (BRISVALE_HOME) and keep their
# secrets in the encrypted file there, never in the desktop's keyring.
function(bv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${BV_SRC} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Test files are mostly GoogleTest's templates and wait on events rather than compute:
  # unoptimised they compile much faster, and the code under test keeps its optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(BRISVALE_SANITIZE)
    # The code under test keeps both sanitizers; the test files themselves get
    # AddressSanitizer only. The undefined-behaviour checks on every pointer use of
    # GoogleTest's expanded assertions triple the compile time of a test file.
    get_target_property(options ${name} COMPILE_OPTIONS)
    list(TRANSFORM options REPLACE "^-fsanitize=address,undefined$" "-fsanitize=address")
    set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
  # Paths reach the test at run time (tests/support/test_paths.h), never its compile line.
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/test_paths.h)
  bv_test_paths(${name} BV_TEST_DATA "${CMAKE_CURRENT_SOURCE_DIR}/data"
                        BV_BUNDLE_DIR "${PROJECT_SOURCE_DIR}/bundle"
                        BV_BUILD_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle"
                        BV_PICTURES_DIR "${CMAKE_BINARY_DIR}/test-pictures"
                        BV_PEERS_DIR "${PROJECT_SOURCE_DIR}/tests/peers")
  file(GENERATE OUTPUT "$<TARGET_FILE:${name}>.paths"
       CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${name},$<TARGET_PROPERTY:${name},BV_TEST_PATHS>>,\n>\n")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "BRISVALE_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
                                  ENVIRONMENT_MODIFICATION "BRISVALE_SECRETS=set:file")
endfunction()

# bv_test_paths(NAME KEY VALUE ...): folders, files and programs (generator expressions
# allowed) the test program NAME finds at run time as macros of tests/support/test_paths.h.
# They are written beside the program rather than compiled in, so that the compiler cache
# shares test objects between checkouts, build folders and build flavours.
function(bv_test_paths name)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs key value)
    set_property(TARGET ${name} APPEND PROPERTY BV_TEST_PATHS "${key}=${value}")
  endwhile()
endfunction()

# bv_fuzzer(NAME SOURCE [LIBS ...]): a libFuzzer target (only in the fuzz build; the
# other builds skip it). The target "fuzzers" builds them all and only what they need.
function(bv_fuzzer name)
  if(NOT BRISVALE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${BV_SRC})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BV_FUZZERS ${name})
endfunction()
