# The game's data files, built from the editable sources in assets/ into the data folder.
# The text readers and the run are gamedata/ (libraries gamedata_text and gamedata_run).
add_executable(gamedata ${CMAKE_CURRENT_LIST_DIR}/gamedata.cpp)
target_link_libraries(gamedata PRIVATE gamedata_run shell)

set(_assets ${CMAKE_SOURCE_DIR}/assets)
set(_data ${WALKDEMO_DATA_DIR})
add_custom_command(OUTPUT ${_data}/PALETTE.PLT
  COMMAND gamedata palette ${_assets}/palette.txt ${_data}/PALETTE.PLT
  DEPENDS gamedata ${_assets}/palette.txt
  COMMENT "Palette from assets/palette.txt")
add_custom_command(OUTPUT ${_data}/SAMPLE.PAT
  COMMAND gamedata tiles ${_assets}/palette.txt ${_assets}/tiles.txt ${_data}/SAMPLE.PAT
  DEPENDS gamedata ${_assets}/palette.txt ${_assets}/tiles.txt
  COMMENT "Tiles from assets/tiles.txt")
add_custom_command(OUTPUT ${_data}/ENG.FNT
  COMMAND gamedata font ${_assets}/font.txt ${_data}/ENG.FNT
  DEPENDS gamedata ${_assets}/font.txt
  COMMENT "Font from assets/font.txt")
add_custom_command(OUTPUT ${_data}/MAP01.MAP
  COMMAND gamedata map ${_assets}/map.txt ${_data}/MAP01.MAP
  DEPENDS gamedata ${_assets}/map.txt
  COMMENT "Map from assets/map.txt")
add_custom_target(game_data ALL DEPENDS
  ${_data}/PALETTE.PLT ${_data}/SAMPLE.PAT ${_data}/ENG.FNT ${_data}/MAP01.MAP)

