# rolinfo: what a ROL song holds, read through the music library on the modelled PC.
if(TARGET music_files AND TARGET host_player)
  find_package(nlohmann_json REQUIRED)
  add_executable(rolinfo ${CMAKE_SOURCE_DIR}/tools/rolinfo.cpp)
  target_include_directories(rolinfo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(rolinfo PRIVATE music_files host_player nlohmann_json::nlohmann_json)
endif()
