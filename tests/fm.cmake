# The FM chip: its behaviour against the facts, the reference outputs and a plain model; the
# VGM reader and fmrender; skipping the channels that cannot be heard changes nothing.
walkdemo_test(fm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_facts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_model_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_reference_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_render_limits_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_render_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_skip_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fm_vgm_test.cpp
  LIBS fm fmrender_input song_log driver host_player host pc PkgConfig::SNDFILE ZLIB::ZLIB)
target_compile_definitions(fm_test PRIVATE FMRENDER_PATH="$<TARGET_FILE:fmrender>")
add_dependencies(fm_test fmrender music_data)
