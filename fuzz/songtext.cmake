# libFuzzer targets of the song and bank notations (asan preset): parse, and write the file when
# the text parses. Seeds in fuzz/corpus/fuzz_songtext and fuzz/corpus/fuzz_banktext; the
# notations' words in fuzz/songtext.dict and fuzz/banktext.dict (-dict=).
walkdemo_fuzz(fuzz_songtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_songtext.cpp LIBS songtext)
walkdemo_fuzz(fuzz_banktext SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_banktext.cpp LIBS songtext)
