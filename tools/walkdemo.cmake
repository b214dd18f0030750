# walkdemo: a thin main over the host library; the game's entry point where the game is built,
# the front ends' test program until then.
if(NOT TARGET host)
  return()
endif()
add_executable(walkdemo ${CMAKE_CURRENT_LIST_DIR}/walkdemo.cpp)
target_link_libraries(walkdemo PRIVATE host)
target_compile_definitions(walkdemo PRIVATE WALKDEMO_DATA_DIR="${WALKDEMO_DATA_DIR}")
if(TARGET game)
  target_link_libraries(walkdemo PRIVATE game)
  target_compile_definitions(walkdemo PRIVATE WALKDEMO_HAVE_GAME=1)
else()
  target_sources(walkdemo PRIVATE ${PROJECT_SOURCE_DIR}/tests/host_program.cpp)
endif()
if(TARGET game_data)
  add_dependencies(walkdemo game_data)  # so that the default --data folder is complete
endif()
