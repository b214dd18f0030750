# rolmidi: the MIDI reader and writer, the conversions both ways through the library's reader,
# the program as a user runs it, and the checks by independent readers and players (mido,
# fluidsynth, lilypond; ./dev installs them).
walkdemo_test(rolmidi_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rolmidi_midi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/rolmidi_convert_test.cpp
  LIBS rol_midi)
target_include_directories(rolmidi_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(rolmidi_test music_data)
