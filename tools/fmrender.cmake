# fmrender: plays a YM3812 register log (VGM/VGZ) through the FM chip into a WAV file.
if(NOT TARGET fm OR NOT TARGET PkgConfig::SOXR OR NOT TARGET PkgConfig::SNDFILE
   OR NOT TARGET ZLIB::ZLIB OR NOT TARGET CLI11::CLI11)
  message(STATUS "fmrender: not built (needs libsoxr, libsndfile, zlib and CLI11)")
  return()
endif()
add_executable(fmrender ${CMAKE_CURRENT_LIST_DIR}/fmrender.cpp)
target_link_libraries(fmrender PRIVATE fm PkgConfig::SOXR PkgConfig::SNDFILE ZLIB::ZLIB CLI11::CLI11)
