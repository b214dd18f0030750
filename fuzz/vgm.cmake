# libFuzzer target of fmrender's log reading and the renderer (asan preset): each input is a
# VGM or VGZ file. Seeds in fuzz/corpus/fuzz_vgm.
walkdemo_fuzz(fuzz_vgm SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vgm.cpp LIBS fmrender_input fm)
