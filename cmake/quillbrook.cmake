# Shared helpers for the project's CMake files.

# qb_library(<name> SOURCES ... [DEPS ...]): one library per subsystem folder.
function(qb_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qb_test(<name> LABEL <label> SOURCES ... [DEPS ...]): a GoogleTest program whose
# cases CTest discovers; every program sets the dummy SDL drivers itself before
# main (test_env.cpp), so it runs headless however it is started.
function(qb_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qb_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${ARG_LABEL})
endfunction()
