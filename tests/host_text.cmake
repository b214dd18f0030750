# The text screen's picture: font and cells (no window needed).
walkdemo_test(host_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_text_test.cpp
  LIBS host)
