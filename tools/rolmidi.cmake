# rolmidi: ROL songs to Standard MIDI files and back. The MIDI reader and writer and the
# conversions are a library of their own, shared with the tests and the fuzz target.
add_library(rol_midi STATIC ${CMAKE_CURRENT_LIST_DIR}/midi.cpp ${CMAKE_CURRENT_LIST_DIR}/midi.h
            ${CMAKE_CURRENT_LIST_DIR}/rol_midi.cpp ${CMAKE_CURRENT_LIST_DIR}/rol_midi_import.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rol_midi_tables.cpp ${CMAKE_CURRENT_LIST_DIR}/rol_midi.h)
target_include_directories(rol_midi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rol_midi PUBLIC songtext music_files music driver pc)
# Fuzz builds: the MIDI reader reports coverage to libFuzzer.
if(WALKDEMO_FUZZ)
  target_compile_options(rol_midi PRIVATE -fsanitize=fuzzer-no-link)
endif()
add_executable(rolmidi ${CMAKE_CURRENT_LIST_DIR}/rolmidi.cpp)
target_include_directories(rolmidi PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rolmidi PRIVATE rol_midi music_files shell)
