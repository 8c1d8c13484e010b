# Shared helpers for module, test, benchmark and fuzz targets.

# Strict warnings on our own code only; third-party headers come in as SYSTEM.
function(gloam_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12's optimiser reports overlaps and overflows inside libstdc++ that cannot happen
  # (GCC bugs 105329, 105651, 106199); they stay warnings, not errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
        -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds -Wno-error=stringop-overread)
  endif()
endfunction()

# A module library: one folder, one target, public headers beside the sources
# and included as "module/Header.h" from src/.
function(gloam_module target)
  cmake_parse_arguments(ARG "SHARED;INTERFACE" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  gloam_strict(${target})
endfunction()

# Environment every test runs in, whether started by ctest or by scripts/test.sh. Tesseract's
# OpenMP threads are held to one per recognition (libgomp reads the limit when it loads), so
# ctest's parallel jobs are the only parallelism.
set(GLOAM_TEST_ENVIRONMENT
    "OWKT_TEST_MODE=1"
    "OMP_THREAD_LIMIT=1"
    "SDL_AUDIODRIVER=dummy"
    "SDL_VIDEODRIVER=dummy"
    "LIBGL_ALWAYS_SOFTWARE=1"
    "GLOAM_TESTDATA_DIR=${GLOAM_TESTDATA_DIR}"
    "GLOAM_TEST_ARTIFACTS_DIR=${GLOAM_TEST_ARTIFACTS_DIR}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# One test executable per module; cases are registered one by one with CTest. TIMEOUT (seconds)
# replaces the preset's time limit for each case, for modules whose cases play in real time.
function(gloam_module_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;LABELS" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
      GLOAM_TESTDATA_DIR="${GLOAM_TESTDATA_DIR}"
      GLOAM_TEST_ARTIFACTS_DIR="${GLOAM_TEST_ARTIFACTS_DIR}"
      GLOAM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gloam_strict(${target})
  # gtest_discover_tests cannot pass a list-valued ENVIRONMENT property through, so the
  # environment comes from env(1) run in front of every test (and of the discovery run).
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${GLOAM_TEST_ENVIRONMENT}")
  if(ARG_TIMEOUT AND ARG_LABELS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABELS})
  elseif(ARG_TIMEOUT)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# ctest's scheduling weights for cases of a module's test executable, as triples
# CASE PROCESSORS COST: PROCESSORS is how many cores the case keeps busy (ctest -j counts them, so
# heavy cases are not all started at once) and a higher COST starts earlier, so a long case does
# not come last. Discovered cases exist only once ctest has read the discovery's list, so the
# properties are set in a file ctest reads after it.
function(gloam_test_weights target)
  set(text "")
  set(weights ${ARGN})
  while(weights)
    list(POP_FRONT weights name processors cost)
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES PROCESSORS ${processors} COST ${cost})\n")
  endwhile()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_weights.cmake")
  file(WRITE "${file}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# A Google Benchmark executable in bench/.
function(gloam_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT GLOAM_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  gloam_strict(${target})
endfunction()

# A libFuzzer target in fuzz/ (clang only, fuzz preset).
function(gloam_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT GLOAM_FUZZ)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  gloam_strict(${target})
endfunction()

# Adds every immediate subfolder of the current folder that holds a CMakeLists.txt,
# so a new module needs no edit here.
function(gloam_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
