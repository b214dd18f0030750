# The sound driver's cost per rendered second, its chip included.
if(TARGET driver AND TARGET host_audio)
  walkdemo_bench(bench_driver SOURCES bench/driver_bench.cpp LIBS driver host_audio pc)
endif()
