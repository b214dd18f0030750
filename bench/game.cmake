# One pass of the game's main loop with frame-buffer writes free (speed max).
walkdemo_bench(bench_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_bench.cpp LIBS game)
target_include_directories(bench_game PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_game game_data)
