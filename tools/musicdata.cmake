# The title song and its instrument bank, built from their text sources in assets/music/ into
# the data folder with rolc and bnkc.

set(_music ${CMAKE_SOURCE_DIR}/assets/music)
add_custom_command(OUTPUT ${WALKDEMO_DATA_DIR}/TITLE.ROL
  COMMAND rolc ${_music}/title.roltxt -o ${WALKDEMO_DATA_DIR}/TITLE.ROL
  DEPENDS rolc ${_music}/title.roltxt
  COMMENT "Song TITLE.ROL from assets/music/title.roltxt")
add_custom_command(OUTPUT ${WALKDEMO_DATA_DIR}/STANDARD.BNK
  COMMAND bnkc ${_music}/standard.bnktxt -o ${WALKDEMO_DATA_DIR}/STANDARD.BNK
  DEPENDS bnkc ${_music}/standard.bnktxt
  COMMENT "Bank STANDARD.BNK from assets/music/standard.bnktxt")
add_custom_target(music_data ALL DEPENDS
  ${WALKDEMO_DATA_DIR}/TITLE.ROL ${WALKDEMO_DATA_DIR}/STANDARD.BNK)

