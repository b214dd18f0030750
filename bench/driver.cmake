# The sound driver's cost per rendered second, its chip included.
walkdemo_bench(bench_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_bench.cpp LIBS driver host pc)
