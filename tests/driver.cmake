# The sound driver: its functions, clock and resident image through the modelled PC, and the
# audio outputs it feeds.
if(TARGET driver)
  walkdemo_test(driver_test
    SOURCES tests/driver_clock_test.cpp tests/driver_functions_test.cpp
    LIBS driver pc)
  target_include_directories(driver_test PRIVATE ${PROJECT_SOURCE_DIR})
endif()
