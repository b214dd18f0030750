# rolc: our ROL song notation (text) to a ROL file.
if(TARGET shell)
  add_executable(rolc ${CMAKE_SOURCE_DIR}/tools/rolc.cpp ${CMAKE_SOURCE_DIR}/tools/text_compile.cpp)
  target_link_libraries(rolc PRIVATE songtext shell)
endif()
