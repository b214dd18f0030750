# 256CLIB: drawing primitives, palette and the keyboard routine on the modelled PC.
walkdemo_test(screen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
  LIBS screen)
