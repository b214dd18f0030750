# gamedata: the asset sources' readers and the tool at its edge.
if(NOT TARGET gamedata_text)
  return()
endif()
walkdemo_test(gamedata_test SOURCES ${CMAKE_SOURCE_DIR}/tests/gamedata_test.cpp
  LIBS gamedata_text)
target_include_directories(gamedata_test PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(gamedata_test gamedata)
