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

# The files of a library compile as one translation unit: the standard, Qt and
# OpenSSL headers they share are parsed once a library, not once a file. A file whose
# file-local names clash with another's is kept out with SKIP_UNITY_BUILD_INCLUSION in its
# folder, with the reason beside it.
function(bv_unity name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# bv_library(NAME SOURCES ... [LIBS ...]): a static library of the tree.
function(bv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${BV_SRC})
  bv_unity(${name})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# bv_test(NAME SOURCES ... [LIBS ...] [COST N] [SHARDS N]): a GoogleTest program registered
# with CTest. Tests run in their own temporary documents directory (BRISVALE_HOME) and keep
# their secrets in the encrypted file there, never in the desktop's keyring. COST marks a
# program whose tests take minutes: ctest starts them first when it has no timing history
# of its own (a fresh checkout), so they do not start last and lengthen the run. SHARDS
# splits a long program into that many CTest tests, each running its share of the cases.
function(bv_test name)
  cmake_parse_arguments(A "" "COST;SHARDS" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${BV_SRC} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  bv_test_compile_settings(${name})
  # The files of one test program compile as one translation unit: GoogleTest's and Qt's
  # headers, and the templates they instantiate, are compiled once a program, not once a
  # file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  set_property(GLOBAL APPEND PROPERTY BV_TESTS ${name})
  # Paths reach the test at run time (tests/support/test_paths.h, in its precompiled
  # header), never its compile line.
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/test_paths.h)
  endif()
  bv_test_paths(${name} BV_TEST_DATA "${CMAKE_CURRENT_SOURCE_DIR}/data"
                        BV_BUNDLE_DIR "${PROJECT_SOURCE_DIR}/bundle"
                        BV_BUILD_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle"
                        BV_PICTURES_DIR "${CMAKE_BINARY_DIR}/test-pictures"
                        BV_PEERS_DIR "${PROJECT_SOURCE_DIR}/tests/peers")
  file(GENERATE OUTPUT "$<TARGET_FILE:${name}>.paths"
       CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${name},$<TARGET_PROPERTY:${name},BV_TEST_PATHS>>,\n>\n")
  set(cost "")
  if(A_COST)
    set(cost COST ${A_COST})
  endif()
  if(BRISVALE_TEST_PER_CASE)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "BRISVALE_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
                                    ENVIRONMENT_MODIFICATION "BRISVALE_SECRETS=set:file" ${cost})
  else()
    bv_add_test_program(${name} "${A_SHARDS}" ${cost})
  endif()
  # Once every target of the tree exists, each test program gets its precompiled header.
  get_property(deferred GLOBAL PROPERTY BV_TEST_PCH_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY BV_TEST_PCH_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL bv_assign_test_pchs)
  endif()
endfunction()

# Registers test program NAME as CTest tests that each run all its cases, or its share of
# them, in one process. A test program's start (Qt, fonts, and under the sanitizers their
# shadow memory and the leak check at exit) costs far more than most of its cases: one
# process per case made the sanitizer suite take twice the processor time. Each run writes
# its cases' results to test-results/ for scripts/test_tally.py.
function(bv_add_test_program name shards)
  if(NOT shards)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(test ${name})
    if(shards GREATER 1)
      set(test ${name}.shard${index})
    endif()
    set(env BRISVALE_HOME=${CMAKE_BINARY_DIR}/test-home/${name}
            GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${test}.xml)
    if(shards GREATER 1)
      list(APPEND env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
    endif()
    add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # A whole program under the sanitizers on two busy cores takes minutes; a hang still ends.
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${env}"
      ENVIRONMENT_MODIFICATION "BRISVALE_SECRETS=set:file"
      TIMEOUT 1500 LABELS gtest ${ARGN})
  endforeach()
endfunction()

# The compile settings every test file gets, and the precompiled headers made for them:
# a header precompiled with other settings would not be used.
function(bv_test_compile_settings name)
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
  # Qt's test library compiles its build and source folders into every file for
  # QFINDTESTDATA, which no test uses (paths come from tests/support/test_paths.h): without
  # them a test file compiles the same in every folder, so one precompiled header serves
  # every test program and the compiler cache shares objects between checkouts.
  target_compile_options(${name} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
  if(BV_CCACHE)
    # What the compiler cache needs to cache files compiled with a precompiled header.
    target_compile_options(${name} PRIVATE -fpch-preprocess)
    set_target_properties(${name} PROPERTIES
      CXX_COMPILER_LAUNCHER "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${BV_CCACHE}")
  endif()
endfunction()

# The Qt libraries NAME links, directly or through the libraries it links (QT, as named
# where they are linked), and the macros they define for it (DEFINES, QT_<MODULE>_LIB, as
# far as Qt's own targets are visible here): they decide which of Qt's headers a test
# program can include and how they compile.
function(bv_qt_closure name qt_out defines_out)
  set(queue ${name})
  set(seen "")
  set(qt "")
  set(defines "")
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6?::")
      list(APPEND qt ${item})
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(item_defines ${item} INTERFACE_COMPILE_DEFINITIONS)
    foreach(define IN LISTS item_defines)
      if(define MATCHES "^QT_[A-Z]+_LIB$")
        list(APPEND defines ${define})
      endif()
    endforeach()
    get_target_property(imported ${item} IMPORTED)
    set(libs "")
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND libs ${interface})
    endif()
    if(NOT imported)
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    foreach(lib IN LISTS libs)
      if(lib MATCHES "^\\$<LINK_ONLY:([^>$]+)>$")
        list(APPEND queue ${CMAKE_MATCH_1})
      elseif(NOT lib MATCHES "[$<>]")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES defines)
  list(SORT defines)
  set(${qt_out} ${qt} PARENT_SCOPE)
  set(${defines_out} ${defines} PARENT_SCOPE)
endfunction()

# Gives the test programs compiled alike a precompiled header of GoogleTest, the standard
# headers tests use most, the paths header and the heavy headers of the Qt modules they
# use, compiled once a build rather than once a file. A header precompiled with other
# macros than those a file is compiled with would not be used: programs are grouped by the
# Qt macros the precompiled headers test. A group of one or two programs compiles faster
# without one.
function(bv_assign_test_pchs)
  get_property(tests GLOBAL PROPERTY BV_TESTS)
  find_package(GTest REQUIRED)
  set(common "${PROJECT_SOURCE_DIR}/tests/support/test_paths.h" <gtest/gtest.h>
             <algorithm> <cstdint> <cstring> <filesystem> <fstream> <map> <set> <sstream> <string> <vector>)
  # For each Qt macro the precompiled headers test: the module that defines it, and its
  # headers they hold.
  set(module_QT_CORE_LIB Core)
  set(headers_QT_CORE_LIB <QCoreApplication> <QObject> <QString>)
  set(module_QT_GUI_LIB Gui)
  set(headers_QT_GUI_LIB <QGuiApplication> <QImage>)
  set(module_QT_WIDGETS_LIB Widgets)
  set(headers_QT_WIDGETS_LIB <QApplication> <QLabel> <QLineEdit> <QPushButton> <QWidget>)
  set(module_QT_TESTLIB_LIB Test)
  set(headers_QT_TESTLIB_LIB <QTest>)
  set(module_QT_NETWORK_LIB Network)  # changes what <QTest> declares
  set(headers_QT_NETWORK_LIB "")
  # Qt's own targets are visible here once found here; then each test's macros are known.
  set(components "")
  foreach(test IN LISTS tests)
    bv_qt_closure(${test} qt defines)
    list(TRANSFORM qt REPLACE "^Qt6?::" "")
    list(APPEND components ${qt})
  endforeach()
  if(components)
    list(REMOVE_DUPLICATES components)
    find_package(Qt6 REQUIRED COMPONENTS ${components})
  endif()
  set(keys "")
  foreach(test IN LISTS tests)
    bv_qt_closure(${test} qt defines)
    set(key "")
    foreach(define IN LISTS defines)
      if(DEFINED module_${define})
        string(TOLOWER "${define}" lower)
        string(REGEX REPLACE "^qt_(.*)_lib$" "_\\1" part "${lower}")
        string(APPEND key "${part}")
      endif()
    endforeach()
    list(APPEND tests_of${key} ${test})
    list(APPEND keys "${key}")
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    list(LENGTH tests_of${key} count)
    if(count LESS 3)
      foreach(test IN LISTS tests_of${key})
        target_compile_options(${test} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/test_paths.h)
      endforeach()
      continue()
    endif()
    set(donor bv_test_pch${key})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test-pch/${donor}.cpp
         CONTENT "// Compiles the test programs' precompiled header.\n")
    add_library(${donor} OBJECT ${CMAKE_BINARY_DIR}/test-pch/${donor}.cpp)
    target_include_directories(${donor} PRIVATE ${BV_SRC} ${PROJECT_SOURCE_DIR}/tests)
    # The header is compiled with the macros every program of the group has (Qt's modules
    # define more for some): a macro defined for the header must be defined where it is used.
    list(GET tests_of${key} 0 first)
    bv_qt_closure(${first} qt defines)
    set(headers ${common})
    set(modules "")
    foreach(define IN LISTS defines)
      if(DEFINED module_${define})
        list(APPEND modules ${module_${define}})
        list(APPEND headers ${headers_${define}})
      endif()
    endforeach()
    set(libs GTest::gtest)
    if(modules)
      find_package(Qt6 REQUIRED COMPONENTS ${modules})
      list(TRANSFORM modules PREPEND "Qt6::" OUTPUT_VARIABLE qt)
      list(APPEND libs ${qt})
    endif()
    target_link_libraries(${donor} PRIVATE ${libs})
    bv_test_compile_settings(${donor})
    target_precompile_headers(${donor} PRIVATE ${headers})
    foreach(test IN LISTS tests_of${key})
      target_precompile_headers(${test} REUSE_FROM ${donor})
    endforeach()
  endforeach()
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
