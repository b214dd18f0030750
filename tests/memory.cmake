# Every reader of every tool over large inputs of the shape that costs it most: each run's peak
# memory stays within K x the input's size plus a constant (the table in memory_bound.py).
add_test(NAME memory_bound
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/memory_bound.py ${CMAKE_BINARY_DIR}/bin
                 ${WALKDEMO_DATA_DIR} ${PROJECT_SOURCE_DIR}/assets ${CMAKE_BINARY_DIR}/test-tmp)
set_tests_properties(memory_bound PROPERTIES LABELS memory RUN_SERIAL ON)
# A sanitizer's quarantine and padding are allowed for.
if(CMAKE_CXX_FLAGS MATCHES "sanitize")
  set_tests_properties(memory_bound PROPERTIES ENVIRONMENT WALKDEMO_SANITIZED=1)
endif()
