# The game module, driven headless on a modelled PC with the built data files and fixtures.
if(NOT TARGET game)
  return()
endif()
walkdemo_test(game_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/game_support.cpp ${CMAKE_SOURCE_DIR}/tests/game_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/game_move_test.cpp ${CMAKE_SOURCE_DIR}/tests/game_fail_test.cpp
  LIBS game)
target_include_directories(game_test PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(game_test game_data)

# Every module's reset after a full run (the game through the demo script, a song through the
# player) gives back the state of a fresh start.
if(TARGET driver AND TARGET host)
  walkdemo_test(reset_test
    SOURCES ${CMAKE_SOURCE_DIR}/tests/reset_test.cpp
    LIBS game driver host)
  target_include_directories(reset_test PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(reset_test game_data music_data)
endif()
