# rolc: our ROL song notation (text) to a ROL file.
if(TARGET shell)
  add_executable(rolc ${CMAKE_SOURCE_DIR}/tools/rolc.cpp)
  target_link_libraries(rolc PRIVATE songtext shell)
endif()
