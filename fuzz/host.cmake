# libFuzzer target of the front ends' script reader (asan preset). Seeds in
# fuzz/corpus/fuzz_script, from tests/scripts.
if(TARGET host)
  walkdemo_fuzz(fuzz_script SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_script.cpp LIBS host)
endif()
