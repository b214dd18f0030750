# Loading a large song and taking all its events.
walkdemo_bench(bench_music SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_bench.cpp LIBS music pc songtext)
target_include_directories(bench_music PRIVATE ${PROJECT_SOURCE_DIR})
