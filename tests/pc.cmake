# The modelled PC: memory, vectors, runs, time, DOS, files, keyboard, video.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(pc_test
  SOURCES ${_dir}/pc_machine_test.cpp ${_dir}/pc_dos_test.cpp ${_dir}/pc_drive_test.cpp
          ${_dir}/pc_keyboard_test.cpp ${_dir}/pc_quiet_test.cpp
          ${_dir}/pc_video_test.cpp
  LIBS pc)
target_include_directories(pc_test PRIVATE ${PROJECT_SOURCE_DIR})
# The quiet calls into the model against the full path, through the whole game and its sound.
walkdemo_test(pc_quiet_game_test SOURCES ${_dir}/pc_quiet_game_test.cpp LIBS game driver host)
target_include_directories(pc_quiet_game_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(pc_quiet_game_test game_data)
