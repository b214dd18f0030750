# The sound driver: its functions, clock and resident image through the modelled PC; the music
# library's player through it; and the audio outputs it feeds.
walkdemo_test(driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_chip_thread_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_clock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_functions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_resident_test.cpp
  LIBS driver music pc)
walkdemo_test(driver_audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_audio_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_player_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/driver_wav_test.cpp
  LIBS host driver music songtext pc PkgConfig::SNDFILE Threads::Threads)
