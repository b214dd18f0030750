// walkdemo: the program on the modelled PC, in a window or headless (host/sdl/walkdemo.h). Its
// data folder is the installed one (share/walkdemo beside bin/) when there is one, else the
// build's.
#include "host/sdl/walkdemo.h"

#include "game/game.h"
#include "shell/files.h"

int main(int argc, char** argv) {
  const auto data = shell::installed_data_dir().value_or(WALKDEMO_DATA_DIR);
  return host::walkdemo_main(argc, argv, data, [] {
    game::reset_program();  // the globals' start values, as loading the program sets them
    game::main();
  });
}
