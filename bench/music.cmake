# Loading a large song and taking all its events.
if(TARGET music AND TARGET songtext)
  walkdemo_bench(bench_music SOURCES ${CMAKE_SOURCE_DIR}/bench/music_bench.cpp
    LIBS music pc songtext)
  if(TARGET bench_music)
    target_include_directories(bench_music PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
endif()
