# The song-file helpers of rolplay and rolinfo: inputs checked on a modelled PC of their own,
# outputs checked before any is written, case folding.
if(TARGET music AND TARGET shell)
  add_library(music_files STATIC ${CMAKE_SOURCE_DIR}/tools/music_files.cpp ${CMAKE_SOURCE_DIR}/tools/music_files.h)
  target_include_directories(music_files PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(music_files PUBLIC music pc shell)
endif()
