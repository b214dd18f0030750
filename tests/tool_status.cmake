# The tools run as their users run them: exit statuses, one-line messages, stop signals, pipes.
walkdemo_test(tool_status_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_status_test.cpp)
add_dependencies(tool_status_test rolplay rolinfo rolmidi fmrender rolc bnkc gamepreview walkdemo music_data
                 game_data)
