# fmrender: plays a YM3812 register log (VGM/VGZ) through the FM chip into a WAV file.
# Reading a log file's bytes (VGM or gzipped), shared with the tests and the fuzz target.
add_library(fmrender_input STATIC ${CMAKE_CURRENT_LIST_DIR}/fmrender_input.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/fmrender_input.h)
target_include_directories(fmrender_input PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fmrender_input PUBLIC fm ZLIB::ZLIB)
if(WALKDEMO_FUZZ)
  target_compile_options(fmrender_input PRIVATE -fsanitize=fuzzer-no-link)
endif()
add_executable(fmrender ${CMAKE_CURRENT_LIST_DIR}/fmrender.cpp)
target_link_libraries(fmrender PRIVATE fmrender_input audio shell CLI11::CLI11)
