// The web page's module: the program on the modelled PC, run by the page through the functions
// host/web/front_end.cpp exports. Its data files are in the module's /data.
#include "game/game.h"
#include "host/web/front_end.h"

int main() {
  host::web::set_program([] {
    game::reset_program();  // the globals' start values, as loading the program sets them
    game::main();
  });
  return 0;  // the module stays loaded for the page's calls
}
