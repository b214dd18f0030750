# libFuzzer target of the modelled DOS's file-name resolution (asan preset): names opened on
# drives holding links, a FIFO and files outside. Seeds in fuzz/corpus/fuzz_dos_name.
walkdemo_fuzz(fuzz_dos_name SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_dos_name.cpp LIBS pc)
target_include_directories(fuzz_dos_name PRIVATE ${PROJECT_SOURCE_DIR})
