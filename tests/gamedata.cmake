# gamedata: the asset sources' readers and the tool at its edge.
walkdemo_test(gamedata_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gamedata_test.cpp
  LIBS gamedata_text)
target_include_directories(gamedata_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(gamedata_test gamedata)
