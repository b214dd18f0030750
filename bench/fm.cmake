# Samples per second of the FM chip with every channel sounding, and the skipping of channels
# that cannot be heard on against off (the title song's register log, from the driver).
walkdemo_bench(bench_fm SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_bench.cpp
  LIBS fm song_log driver host_player host pc)
target_include_directories(bench_fm PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_fm music_data)
