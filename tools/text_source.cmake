# The reader every text source goes through: numbered lines, whole numbers, FILE:LINE mistakes.
add_library(text_source STATIC ${CMAKE_CURRENT_LIST_DIR}/text_source.cpp ${CMAKE_CURRENT_LIST_DIR}/text_source.h)
target_include_directories(text_source PUBLIC ${PROJECT_SOURCE_DIR})
if(WALKDEMO_FUZZ)
  target_compile_options(text_source PRIVATE -fsanitize=fuzzer-no-link)
endif()
