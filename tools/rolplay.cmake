# rolplay: a song through the music library, the sound driver and the chip, to the audio
# device or to a WAV file.
if(TARGET music_files AND TARGET host_player AND TARGET host AND TARGET driver)
  add_executable(rolplay ${CMAKE_SOURCE_DIR}/tools/rolplay.cpp)
  target_include_directories(rolplay PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(rolplay PRIVATE music_files host_player host)
endif()
