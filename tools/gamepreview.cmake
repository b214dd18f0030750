# Pictures of the data for whoever draws them: gamepreview DATA_DIR OUT_DIR [SCALE].
if(TARGET PkgConfig::PNG AND TARGET shell)
  add_executable(gamepreview ${CMAKE_SOURCE_DIR}/tools/gamepreview.cpp)
  target_include_directories(gamepreview PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(gamepreview PRIVATE PkgConfig::PNG shell)
endif()
