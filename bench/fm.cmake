# Samples per second of the FM chip with every channel sounding.
walkdemo_bench(bench_fm SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_bench.cpp LIBS fm)
