# rolplay, rolinfo and gamepreview run as their users run them: exit statuses, one-line
# messages, stop signals.
walkdemo_test(tool_status_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_status_test.cpp)
add_dependencies(tool_status_test rolplay rolinfo gamepreview walkdemo music_data game_data)
