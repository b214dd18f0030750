# libFuzzer target of the modelled DOS's file-name resolution (asan preset): names opened on
# drives holding links, a FIFO and files outside. Seeds in fuzz/corpus/fuzz_dos_name.
if(TARGET pc)
  walkdemo_fuzz(fuzz_dos_name SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_dos_name.cpp LIBS pc)
  if(TARGET fuzz_dos_name)
    target_include_directories(fuzz_dos_name PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
endif()
