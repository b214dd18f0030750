# Rendering the title song through the library, the driver and the chip, in times real time.
walkdemo_bench(bench_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp
  LIBS music driver host pc)
target_include_directories(bench_player PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_player music_data)
