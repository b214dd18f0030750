# The song and bank text notations, shared by rolc, bnkc, the tests and the fuzz seeds.
add_library(songtext STATIC ${CMAKE_CURRENT_LIST_DIR}/songtext.cpp ${CMAKE_CURRENT_LIST_DIR}/songtext.h)
target_include_directories(songtext PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(songtext PUBLIC text_source)
# Fuzz builds: the parsers report coverage to libFuzzer.
if(WALKDEMO_FUZZ)
  target_compile_options(songtext PRIVATE -fsanitize=fuzzer-no-link)
endif()
