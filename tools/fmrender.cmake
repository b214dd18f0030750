# fmrender: plays a YM3812 register log (VGM/VGZ) through the FM chip into a WAV file.
add_executable(fmrender ${CMAKE_CURRENT_LIST_DIR}/fmrender.cpp)
target_link_libraries(fmrender PRIVATE vgm_render shell CLI11::CLI11)
