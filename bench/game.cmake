# One pass of the game's main loop with frame-buffer writes free (speed max).
if(NOT TARGET game)
  return()
endif()
walkdemo_bench(bench_game SOURCES ${CMAKE_SOURCE_DIR}/bench/game_bench.cpp LIBS game)
if(TARGET bench_game)
  target_include_directories(bench_game PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(bench_game game_data)
endif()
