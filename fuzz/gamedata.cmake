# libFuzzer targets of the game's data (asan preset): gamedata's readers of the asset sources,
# and the game's own loaders in a short headless run. Seeds in fuzz/corpus/fuzz_gamedata and
# fuzz/corpus/fuzz_game.
walkdemo_fuzz(fuzz_gamedata SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gamedata.cpp LIBS gamedata_text)
walkdemo_fuzz(fuzz_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_game.cpp LIBS game)
add_dependencies(fuzz_game game_data)
foreach(t fuzz_gamedata fuzz_game)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${t} PRIVATE WALKDEMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
endforeach()
