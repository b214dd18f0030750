# The programs' shared edge: command lines, inputs, outputs that are complete or untouched.
walkdemo_test(shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp LIBS shell)
