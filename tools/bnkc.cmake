# bnkc: our instrument table (text) to a BNK bank.
add_executable(bnkc ${CMAKE_CURRENT_LIST_DIR}/bnkc.cpp)
target_link_libraries(bnkc PRIVATE songtext shell)
