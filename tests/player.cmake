# The music player against a recording driver in the machine: set-up and tear-down, the event
# senders and batches, the pump, replay and position tracking.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(player_test
  SOURCES
    ${_dir}/player_support.cpp
    ${_dir}/player_setup_test.cpp
    ${_dir}/player_send_test.cpp
    ${_dir}/player_pump_test.cpp
    ${_dir}/player_replay_test.cpp
  LIBS music pc songtext)
target_include_directories(player_test PRIVATE ${PROJECT_SOURCE_DIR})

# rolplay and walkdemo end to end, as their users run them; rolplay's files against the same
# run rendered in the test on the plain path; one run as the web page's player drives it.
walkdemo_test(player_tools_test
  SOURCES ${_dir}/player_tools_test.cpp ${_dir}/player_render_test.cpp
    ${_dir}/rolplay_run_test.cpp
  LIBS rolplay_run host_player host driver music songtext pc)
target_include_directories(player_tools_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(player_tools_test rolplay walkdemo music_data)

# rolplay's inputs named from a folder of their own, as the web page's player names them.
walkdemo_test(rolplay_inputs_test SOURCES ${_dir}/rolplay_inputs_test.cpp LIBS rolplay_inputs)
target_include_directories(rolplay_inputs_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(rolplay_inputs_test music_data)
