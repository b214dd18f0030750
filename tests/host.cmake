# The front ends: scripts, key codes, screenshots, the command line and the headless runner
# (the host core, no SDL); the window's own tests need a display (label window: run under
# xvfb-run).
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(host_test
  SOURCES ${_dir}/host_script_test.cpp ${_dir}/host_keys_test.cpp ${_dir}/host_png_test.cpp
          ${_dir}/host_shots_test.cpp ${_dir}/host_cli_test.cpp ${_dir}/host_headless_test.cpp
          ${_dir}/host_output_test.cpp ${_dir}/host_scaling_test.cpp
          ${_dir}/host_program.cpp
  LIBS host)
add_dependencies(host_test walkdemo)
walkdemo_test(host_window_test
  SOURCES ${_dir}/host_window_test.cpp ${_dir}/host_program.cpp
  LIBS host host_sdl PkgConfig::SDL2
  LABELS window)
add_dependencies(host_window_test walkdemo)
# How walkdemo ends, run as a child process.
walkdemo_test(walkdemo_end_test SOURCES ${_dir}/walkdemo_end_test.cpp ${_dir}/walkdemo_process.cpp
              LIBS host)
add_dependencies(walkdemo_end_test walkdemo)
# How a window run ends: the window found and closed through Xlib, walkdemo in a pseudo-terminal.
walkdemo_test(host_window_end_test
              SOURCES ${_dir}/host_window_end_test.cpp ${_dir}/walkdemo_process.cpp LIBS X11::X11
              LABELS window)
target_include_directories(host_window_end_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(host_window_end_test walkdemo)
# walkdemo --video, its files read back by ffprobe and ffmpeg.
walkdemo_test(host_video_test SOURCES ${_dir}/host_video_test.cpp ${_dir}/walkdemo_process.cpp
              LIBS host)
add_dependencies(host_video_test walkdemo)
