# rolinfo: what a ROL song holds, read through the music library on the modelled PC.
if(TARGET CLI11::CLI11 AND TARGET music)
  add_executable(rolinfo ${CMAKE_SOURCE_DIR}/tools/rolinfo.cpp)
  target_link_libraries(rolinfo PRIVATE music pc CLI11::CLI11)
endif()
