# rolplay: a song through the music library, the sound driver and the chip, to the audio
# device or to a WAV file.
if(TARGET music AND TARGET host AND TARGET driver AND TARGET shell)
  add_executable(rolplay ${CMAKE_SOURCE_DIR}/tools/rolplay.cpp ${CMAKE_SOURCE_DIR}/tools/music_files.cpp)
  target_include_directories(rolplay PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(rolplay PRIVATE music host shell)
endif()
