# Shared helpers for the project's CMake files.

# qb_library(<name> SOURCES ... [DEPS ...]): one library per subsystem folder.
function(qb_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qb_test(<name> LABEL <label> [LOCK <resource>] SOURCES ... [DEPS ...]): a GoogleTest program whose
# cases CTest discovers; every program sets the dummy SDL drivers itself before
# main (test_env.cpp), so it runs headless however it is started.
function(qb_test name)
  cmake_parse_arguments(ARG "" "LABEL;LOCK" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qb_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qb_windows_test_compat(${name})
  # Under Wine a program's first start in a fresh prefix takes seconds.
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ${lock})
  # qb_tests_<label> builds every test program of one label.
  if(NOT TARGET qb_tests_${ARG_LABEL})
    add_custom_target(qb_tests_${ARG_LABEL})
  endif()
  add_dependencies(qb_tests_${ARG_LABEL} ${name})
endfunction()

# qb_windows_test_compat(<target>): on Windows, the POSIX environment calls the
# tests use (tests/support/win_compat.h), included first in every source.
function(qb_windows_test_compat target)
  if(WIN32)
    if(NOT TARGET qb_win_compat)
      add_library(qb_win_compat STATIC ${PROJECT_SOURCE_DIR}/tests/support/win_compat.cpp)
      target_include_directories(qb_win_compat PUBLIC ${PROJECT_SOURCE_DIR})
      target_link_libraries(qb_win_compat PRIVATE qb_platform)
    endif()
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/win_compat.h)
    target_link_libraries(${target} PRIVATE qb_win_compat)
  endif()
endfunction()

# qb_fixture_library(<target> VARIANT <folder> FILE <file name> SOURCES ...
#                    EXPORTS ... [DEFINES ...]): a test stand-in for a library
# that the program loads at run time, built as a shared object under the
# library's own (Windows) file name, in <build>/fixtures/<folder>/ and never
# beside the executables, so nothing loads it by accident. Its soname is that
# file name, so a later load by bare name finds it in the process, as Windows
# finds a loaded module by its name. It exports exactly EXPORTS (C linkage).
# Every fixture joins the target qb_fixtures, on which the tests depend.
set(QB_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
function(qb_fixture_library target)
  cmake_parse_arguments(ARG "" "VARIANT;FILE" "SOURCES;EXPORTS;DEFINES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE qb_fixture_support)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  qb_windows_test_compat(${target})
  if(WIN32)
    # A module-definition file: the DLL exports exactly these names.
    list(JOIN ARG_EXPORTS "\n  " exports)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(WRITE ${def} "EXPORTS\n  ${exports}\n")
    target_sources(${target} PRIVATE ${def})
  else()
    list(JOIN ARG_EXPORTS ";\n    " exports)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${map} "{\n  global:\n    ${exports};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  string(REGEX REPLACE "\\.[^.]*$" "" stem ${ARG_FILE})
  string(REGEX MATCH "\\.[^.]*$" suffix ${ARG_FILE})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${QB_FIXTURE_DIR}/${ARG_VARIANT}
    # A DLL is a run-time output on Windows, with an import library of its own.
    RUNTIME_OUTPUT_DIRECTORY ${QB_FIXTURE_DIR}/${ARG_VARIANT}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/import/${ARG_VARIANT})
  add_dependencies(qb_fixtures ${target})
endfunction()
