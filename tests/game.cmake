# The game module, driven headless on a modelled PC with the built data files and fixtures.
walkdemo_test(game_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_support.cpp ${CMAKE_CURRENT_LIST_DIR}/game_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/game_move_test.cpp ${CMAKE_CURRENT_LIST_DIR}/game_fail_test.cpp
  LIBS game)
target_include_directories(game_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(game_test game_data)

# Every module's reset after a full run (the game through the demo script, a song through the
# player) gives back the state of a fresh start.
walkdemo_test(reset_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reset_test.cpp
  LIBS game driver host)
target_include_directories(reset_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(reset_test game_data music_data)
