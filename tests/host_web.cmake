# The web page's front end, the parts that need no browser: the page's keys, the stream to the
# audio worklet. The pages themselves are tested in headless Chromium (tests/web/, ./dev test).
set(_dir ${CMAKE_CURRENT_LIST_DIR})
walkdemo_test(host_web_test SOURCES ${_dir}/host_web_test.cpp LIBS host_web_parts)
