# rolinfo: what a ROL song holds, read through the music library on the modelled PC.
add_executable(rolinfo ${CMAKE_CURRENT_LIST_DIR}/rolinfo.cpp)
target_include_directories(rolinfo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rolinfo PRIVATE rolinfo_report music_files shell)
