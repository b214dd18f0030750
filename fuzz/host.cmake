# libFuzzer target of the front ends' script reader (asan preset). Seeds in
# fuzz/corpus/fuzz_script, from tests/scripts.
walkdemo_fuzz(fuzz_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script.cpp LIBS host)
