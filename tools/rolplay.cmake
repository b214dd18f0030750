# rolplay: a song through the music library, the sound driver and the chip, to the audio
# device or to a WAV file.
if(TARGET music AND TARGET host AND TARGET driver AND TARGET CLI11::CLI11)
  add_executable(rolplay ${CMAKE_SOURCE_DIR}/tools/rolplay.cpp)
  target_link_libraries(rolplay PRIVATE music host CLI11::CLI11)
endif()
