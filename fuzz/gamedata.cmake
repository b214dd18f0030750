# libFuzzer targets of the game's data (asan preset): gamedata's readers of the asset sources,
# and the game's own loaders in a short headless run. Seeds in fuzz/corpus/fuzz_gamedata and
# fuzz/corpus/fuzz_game.
if(TARGET gamedata_text)
  walkdemo_fuzz(fuzz_gamedata SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_gamedata.cpp
    LIBS gamedata_text)
endif()
if(TARGET game)
  walkdemo_fuzz(fuzz_game SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_game.cpp LIBS game)
  if(TARGET fuzz_game)
    add_dependencies(fuzz_game game_data)
  endif()
endif()
foreach(t fuzz_gamedata fuzz_game)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${t} PRIVATE WALKDEMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
  endif()
endforeach()
