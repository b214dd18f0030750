// walkdemo: the program on the modelled PC, in a window or headless (host/walkdemo.h).
#include "host/walkdemo.h"

#if WALKDEMO_HAVE_GAME
#include "game/game.h"
#else
#include "tests/host_program.h"
#endif

int main(int argc, char** argv) {
#if WALKDEMO_HAVE_GAME
  return host::walkdemo_main(argc, argv, WALKDEMO_DATA_DIR, [] {
    game::reset_program();  // the globals' start values, as loading the program sets them
    game::main();
  });
#else
  return host::walkdemo_main(argc, argv, WALKDEMO_DATA_DIR, [] { host_test::walk_program(); });
#endif
}
