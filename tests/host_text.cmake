# The text screen's picture: font and cells (no window needed).
if(NOT TARGET host)
  return()
endif()
walkdemo_test(host_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_text_test.cpp
  LIBS host)
