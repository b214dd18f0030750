# One pass of the game's main loop with frame-buffer writes free (speed max), also with the
# sound driver and its song, with the quiet calls into the model and without.
walkdemo_bench(bench_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_bench.cpp LIBS game driver)
target_include_directories(bench_game PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_game game_data)
