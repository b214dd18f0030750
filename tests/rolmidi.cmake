# rolmidi: the MIDI reader and writer, the conversions both ways through the library's reader,
# the program as a user runs it, and the checks by independent readers and players (mido,
# fluidsynth, lilypond; ./dev installs them).
walkdemo_test(rolmidi_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rolmidi_midi_test.cpp ${CMAKE_CURRENT_LIST_DIR}/rolmidi_convert_test.cpp
  LIBS rol_midi)
target_include_directories(rolmidi_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(rolmidi_test music_data)
walkdemo_test(rolmidi_tool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rolmidi_tool_test.cpp LIBS rol_midi)
add_dependencies(rolmidi_tool_test rolmidi music_data)
# The independent checks: each fails, naming the Debian package, when its tool is missing.
foreach(check timing synth lilypond mido)
  add_test(NAME rolmidi_${check}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/rolmidi_check.py ${check}
                   ${CMAKE_BINARY_DIR}/bin ${WALKDEMO_DATA_DIR} ${CMAKE_BINARY_DIR}/test-tmp)
  set_tests_properties(rolmidi_${check} PROPERTIES LABELS rolmidi)
endforeach()
