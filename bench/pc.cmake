# The cost of 256CLIB's primitives and of the machine's scan-out copy.
walkdemo_bench(bench_pc SOURCES ${CMAKE_CURRENT_LIST_DIR}/pc_bench.cpp LIBS screen)
