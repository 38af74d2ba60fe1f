# Build flags shared by every target. Numbers must come out the same on every
# thread and machine, so no contraction and no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)
# Objects name their sources and build folder relative to the tree, so a clone in another
# folder compiles to the same objects and a compiler cache (base_dir = the clone's root,
# hash_dir off, as scripts/test.sh sets) serves every clone.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)

# Assertions stay on in the RelWithDebInfo test build.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

set(BW_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(BW_SANITIZE)
  add_compile_options(-fsanitize=${BW_SANITIZE} -fno-omit-frame-pointer)
  # The sanitizers find what they find at -O1 as well, and their build takes half as long;
  # line tables are all their reports need.
  foreach(lang C CXX)
    string(REGEX REPLACE "-O[0-9s]" "-O1" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  add_link_options(-fsanitize=${BW_SANITIZE})
  if(BW_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# bw_source_definitions(TARGET sources... DEFINITIONS defs...)
# Compile definitions that only some sources of a target read, given to those alone: a
# definition holding a path of this tree changes with the folder it is built in, and only
# the objects that carry it are then compiled again for another clone.
function(bw_source_definitions target)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
  set_property(SOURCE ${ARG_UNPARSED_ARGUMENTS} TARGET_DIRECTORY ${target}
    APPEND PROPERTY COMPILE_DEFINITIONS ${ARG_DEFINITIONS})
endfunction()

# bw_test(NAME LABEL label SOURCES... DEPS libs...)
# One GoogleTest binary per library; each test case becomes a CTest test with the label.
function(bw_test name)
  cmake_parse_arguments(ARG "" "" "LABEL;SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  # A directory label reaches discovered tests whole; a list through the
  # discovery script would be split into separate properties.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABEL})
endfunction()

# bw_component(NAME LABEL label [SOURCE_DIR dir] [DEPS libs...] [PRIVATE_DEPS libs...]
#              [TEST_DEPS libs...])
# The static library of one directory, src/*.cpp (or SOURCE_DIR/*.cpp) without
# its testing/ folder, with public headers in include/; and its one test binary,
# NAME_tests, of tests/*.cpp.
function(bw_component name)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "LABEL;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR src)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/${ARG_SOURCE_DIR}/testing/")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  bw_test(${name}_tests LABEL ${ARG_LABEL} SOURCES ${tests}
    DEPS ${name} ${ARG_TEST_DEPS} frescoline_alloc_counter GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endfunction()

# bw_fuzz(NAME CORPUS seed-dir SOURCES... [DEPS libs...])
# A libFuzzer target of a reader of outside input, built with the reader's own
# sources instrumented when BW_FUZZ is on (clang only). scripts/fuzz.sh runs it;
# `ctest -L fuzz` runs it for BW_FUZZ_SECONDS on its seed corpus of edge cases.
set(BW_FUZZ_SECONDS 10 CACHE STRING "How long ctest runs each fuzz target")
function(bw_fuzz name)
  if(NOT BW_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BW_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  # New inputs go to the work folder; the seed folder is only read.
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' \
-max_total_time=${BW_FUZZ_SECONDS} -timeout=5 -rss_limit_mb=2048 '${work}' '${seeds}'")
  set_tests_properties(${name} PROPERTIES LABELS "fuzz;slow")
endfunction()
