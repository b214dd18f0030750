# libFuzzer targets of the music library's readers (asan preset): each input is a file on drive
# C: of a fresh machine. Seeds in fuzz/corpus/fuzz_song and fuzz/corpus/fuzz_bank.
walkdemo_fuzz(fuzz_song SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_song.cpp LIBS music pc)
walkdemo_fuzz(fuzz_bank SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bank.cpp LIBS music pc)
foreach(t fuzz_song fuzz_bank)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
