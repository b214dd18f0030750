# bnkc: our instrument table (text) to a BNK bank.
if(TARGET shell)
  add_executable(bnkc ${CMAKE_SOURCE_DIR}/tools/bnkc.cpp ${CMAKE_SOURCE_DIR}/tools/text_compile.cpp)
  target_link_libraries(bnkc PRIVATE songtext shell)
endif()
