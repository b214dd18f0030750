# walkdemo: a thin main over the host libraries and the game.
add_executable(walkdemo ${CMAKE_CURRENT_LIST_DIR}/walkdemo.cpp)
target_link_libraries(walkdemo PRIVATE game host host_sdl)
target_compile_definitions(walkdemo PRIVATE WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
add_dependencies(walkdemo game_data music_data)  # so that the default --data folder is complete
