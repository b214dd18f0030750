include(GoogleTest)

# walkdemo_test(name SOURCES ... LIBS ... [LABELS ...]): a GoogleTest binary
# registered case by case with CTest.
function(walkdemo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})  # the tests' own headers
  target_compile_definitions(${name} PRIVATE
    WALKDEMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    WALKDEMO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
  # NO_PRETTY_VALUES: a case is named by its index, not by a dump of its parameter bytes.
  # Each build's tests keep their scratch folders in the build (gtest's TempDir), so two builds
  # tested at once never share one.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp/")
endfunction()

# walkdemo_bench(name SOURCES ... LIBS ...): a Google Benchmark binary, never a test.
function(walkdemo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    WALKDEMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
endfunction()

# walkdemo_fuzz(name SOURCES ... LIBS ...): a libFuzzer target (asan preset, WALKDEMO_FUZZ).
function(walkdemo_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
