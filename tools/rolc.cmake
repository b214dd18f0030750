# rolc: our ROL song notation (text) to a ROL file.
if(TARGET CLI11::CLI11)
  add_executable(rolc ${CMAKE_SOURCE_DIR}/tools/rolc.cpp)
  target_link_libraries(rolc PRIVATE songtext CLI11::CLI11)
endif()
