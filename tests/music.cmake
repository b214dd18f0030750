# The music library's song and bank reading, cache, hooks, driver access and tools.
walkdemo_test(music_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/music_read_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_search_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_bank_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_sound_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/music_tools_test.cpp
  LIBS music pc songtext nlohmann_json::nlohmann_json)
target_include_directories(music_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(music_test rolinfo rolc bnkc)
