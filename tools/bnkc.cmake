# bnkc: our instrument table (text) to a BNK bank.
if(TARGET CLI11::CLI11)
  add_executable(bnkc ${CMAKE_SOURCE_DIR}/tools/bnkc.cpp)
  target_link_libraries(bnkc PRIVATE songtext CLI11::CLI11)
endif()
