# gamepreview's pictures: their palette as the host's screenshots scale it.
walkdemo_test(game_preview_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_preview_test.cpp
  LIBS game_preview host)
target_include_directories(game_preview_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(game_preview_test game_data)
