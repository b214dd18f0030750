# The front ends: scripts, key codes, screenshots, the command line and the headless runner;
# the window's own test needs a display (label window: run under xvfb-run).
if(NOT TARGET host)
  return()
endif()
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(host_test
  SOURCES ${_dir}/host_script_test.cpp ${_dir}/host_keys_test.cpp ${_dir}/host_png_test.cpp
          ${_dir}/host_shots_test.cpp ${_dir}/host_cli_test.cpp ${_dir}/host_headless_test.cpp
          ${_dir}/host_output_test.cpp ${_dir}/host_scaling_test.cpp
          ${_dir}/host_program.cpp
  LIBS host)
if(TARGET walkdemo)
  add_dependencies(host_test walkdemo)
endif()
walkdemo_test(host_window_test
  SOURCES ${_dir}/host_window_test.cpp ${_dir}/host_program.cpp
  LIBS host PkgConfig::SDL2
  LABELS window)
if(TARGET game)
  target_compile_definitions(host_window_test PRIVATE WALKDEMO_HAVE_GAME=1)  # walkdemo plays it
endif()
if(TARGET walkdemo)
  add_dependencies(host_window_test walkdemo)
endif()
# How walkdemo ends, run as a child process.
walkdemo_test(walkdemo_end_test SOURCES ${_dir}/walkdemo_end_test.cpp ${_dir}/walkdemo_process.cpp
              LIBS host)
if(TARGET walkdemo)
  add_dependencies(walkdemo_end_test walkdemo)
endif()
# How a window run ends: the window found and closed through Xlib, walkdemo in a pseudo-terminal.
find_package(X11 QUIET)
if(X11_FOUND)
  walkdemo_test(host_window_end_test
                SOURCES ${_dir}/host_window_end_test.cpp ${_dir}/walkdemo_process.cpp LIBS X11::X11
                LABELS window)
  target_include_directories(host_window_end_test PRIVATE ${CMAKE_SOURCE_DIR})
  if(TARGET walkdemo)
    add_dependencies(host_window_end_test walkdemo)
  endif()
endif()
