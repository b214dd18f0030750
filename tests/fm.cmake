# The FM chip: its behaviour against the facts, the reference outputs and a plain model.
file(GLOB fm_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fm_*.cpp)
walkdemo_test(fm_test SOURCES ${fm_test_sources} LIBS fm)
