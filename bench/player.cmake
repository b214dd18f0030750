# Rendering the title song through the library, the driver and the chip, in times real time.
if(TARGET music AND TARGET driver AND TARGET host_audio)
  walkdemo_bench(bench_player SOURCES ${CMAKE_SOURCE_DIR}/bench/player_bench.cpp
    LIBS music driver host_audio pc)
  if(TARGET bench_player)
    target_include_directories(bench_player PRIVATE ${CMAKE_SOURCE_DIR})
    if(TARGET music_data)
      add_dependencies(bench_player music_data)
    endif()
  endif()
endif()
