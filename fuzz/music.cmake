# libFuzzer targets of the music library's readers (asan preset): each input is a file on drive
# C: of a fresh machine. Seeds in fuzz/corpus/fuzz_song and fuzz/corpus/fuzz_bank.
if(TARGET music)
  walkdemo_fuzz(fuzz_song SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_song.cpp LIBS music pc)
  walkdemo_fuzz(fuzz_bank SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_bank.cpp LIBS music pc)
  foreach(t fuzz_song fuzz_bank)
    if(TARGET ${t})
      target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
    endif()
  endforeach()
endif()
