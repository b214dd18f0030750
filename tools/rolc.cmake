# rolc: our ROL song notation (text) to a ROL file.
add_executable(rolc ${CMAKE_CURRENT_LIST_DIR}/rolc.cpp ${CMAKE_CURRENT_LIST_DIR}/text_compile.cpp)
target_link_libraries(rolc PRIVATE songtext shell)
