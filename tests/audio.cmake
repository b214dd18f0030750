# The audio library on its own: the block queue, the fill steering, the WAV file over a byte
# sink, fmrender's 16-bit resampling.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(audio_test SOURCES ${_dir}/audio_test.cpp LIBS audio)
