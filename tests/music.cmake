# The music library's song and bank reading, cache, hooks, driver access and tools.
if(TARGET music AND TARGET songtext)
  find_package(nlohmann_json REQUIRED)
  walkdemo_test(music_test
    SOURCES
      ${CMAKE_SOURCE_DIR}/tests/music_read_test.cpp
      ${CMAKE_SOURCE_DIR}/tests/music_search_test.cpp
      ${CMAKE_SOURCE_DIR}/tests/music_bank_test.cpp
      ${CMAKE_SOURCE_DIR}/tests/music_sound_test.cpp
      ${CMAKE_SOURCE_DIR}/tests/music_tools_test.cpp
    LIBS music pc songtext nlohmann_json::nlohmann_json)
  target_include_directories(music_test PRIVATE ${CMAKE_SOURCE_DIR})
  if(TARGET rolinfo)
    add_dependencies(music_test rolinfo rolc bnkc)
  endif()
endif()
