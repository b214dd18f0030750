# rolplay: a song through the music library, the sound driver and the chip, to the audio
# device (through the SDL front end's audio device, which loads SDL only when it opens the
# device) or to a WAV file.
add_executable(rolplay ${CMAKE_CURRENT_LIST_DIR}/rolplay.cpp)
target_include_directories(rolplay PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rolplay PRIVATE rolplay_run rolplay_inputs music_files host_player host host_sdl_audio shell)
add_dependencies(rolplay music_data)  # so that the build's data folder has a song to play
