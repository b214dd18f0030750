# The FM chip: its behaviour against the facts, the reference outputs and a plain model; the
# VGM reader and fmrender.
file(GLOB fm_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fm_*.cpp)
walkdemo_test(fm_test SOURCES ${fm_test_sources} LIBS fm)
if(TARGET fmrender AND TARGET PkgConfig::SNDFILE)
  target_compile_definitions(fm_test PRIVATE FMRENDER_PATH="$<TARGET_FILE:fmrender>")
  target_link_libraries(fm_test PRIVATE fmrender_input PkgConfig::SNDFILE ZLIB::ZLIB)
  add_dependencies(fm_test fmrender)
endif()
