# libFuzzer target of the Standard MIDI file reader and rolmidi's import (asan preset): read,
# write back, import. Seeds in fuzz/corpus/fuzz_midi.
walkdemo_fuzz(fuzz_midi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_midi.cpp LIBS rol_midi)
target_include_directories(fuzz_midi PRIVATE ${PROJECT_SOURCE_DIR})
