# Pictures of the data for whoever draws them: gamepreview DATA_DIR OUT_DIR [SCALE].
add_executable(gamepreview ${CMAKE_CURRENT_LIST_DIR}/gamepreview.cpp)
target_include_directories(gamepreview PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(gamepreview PRIVATE game_preview shell)
