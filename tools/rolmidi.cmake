# rolmidi: ROL songs to Standard MIDI files and back; the MIDI reader and writer and the
# conversions are midi/ (library rol_midi).
add_executable(rolmidi ${CMAKE_CURRENT_LIST_DIR}/rolmidi.cpp)
target_include_directories(rolmidi PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rolmidi PRIVATE rolmidi_run shell)
