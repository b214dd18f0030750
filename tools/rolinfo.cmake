# rolinfo: what a ROL song holds, read through the music library on the modelled PC.
if(TARGET music AND TARGET shell)
  find_package(nlohmann_json REQUIRED)
  add_executable(rolinfo ${CMAKE_SOURCE_DIR}/tools/rolinfo.cpp ${CMAKE_SOURCE_DIR}/tools/music_files.cpp)
  target_include_directories(rolinfo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(rolinfo PRIVATE music pc shell nlohmann_json::nlohmann_json)
endif()
