# Rendering the title song through the library, the driver and the chip, in times real time,
# and songs through rolplay's path against their register logs through the chip alone.
walkdemo_bench(bench_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp
  LIBS host_player music driver host fmrender_input songtext fm pc shell)
target_include_directories(bench_player PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_player music_data)
