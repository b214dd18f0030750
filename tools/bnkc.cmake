# bnkc: our instrument table (text) to a BNK bank.
add_executable(bnkc ${CMAKE_CURRENT_LIST_DIR}/bnkc.cpp ${CMAKE_CURRENT_LIST_DIR}/text_compile.cpp)
target_link_libraries(bnkc PRIVATE songtext shell)
