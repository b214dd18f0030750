# The song-file helpers of rolplay and rolinfo: inputs checked on a modelled PC of their own,
# outputs checked before any is written, case folding.
add_library(music_files STATIC ${CMAKE_CURRENT_LIST_DIR}/music_files.cpp
            ${CMAKE_CURRENT_LIST_DIR}/music_files.h)
target_include_directories(music_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(music_files PUBLIC music pc shell)
