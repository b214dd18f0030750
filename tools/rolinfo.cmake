# rolinfo: what a ROL song holds, read through the music library on the modelled PC.
if(TARGET music_files)
  find_package(nlohmann_json REQUIRED)
  add_executable(rolinfo ${CMAKE_SOURCE_DIR}/tools/rolinfo.cpp)
  target_include_directories(rolinfo PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(rolinfo PRIVATE music_files nlohmann_json::nlohmann_json)
endif()
