# The sound driver: its functions, clock and resident image through the modelled PC; the music
# library's player through it; and the audio outputs it feeds.
if(TARGET driver AND TARGET music)
  walkdemo_test(driver_test
    SOURCES tests/driver_clock_test.cpp tests/driver_functions_test.cpp
            tests/driver_resident_test.cpp
    LIBS driver music pc)
endif()
if(TARGET driver AND TARGET host_audio AND TARGET music AND TARGET songtext)
  walkdemo_test(driver_audio_test
    SOURCES tests/driver_audio_test.cpp tests/driver_player_test.cpp
    LIBS host_audio driver music songtext pc PkgConfig::SNDFILE Threads::Threads)
endif()
