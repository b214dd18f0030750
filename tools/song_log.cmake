# A song's register log from a play on a modelled PC (the chip's tests and benchmarks).
add_library(song_log STATIC ${CMAKE_CURRENT_LIST_DIR}/song_log.cpp
            ${CMAKE_CURRENT_LIST_DIR}/song_log.h)
target_include_directories(song_log PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(song_log PUBLIC fm driver host_player pc)
