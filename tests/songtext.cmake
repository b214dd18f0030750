# The song and bank notations at their limits, and the converters rolc and bnkc end to end.
walkdemo_test(songtext_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/songtext_test.cpp
  LIBS songtext)
target_include_directories(songtext_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(songtext_test rolc bnkc)
