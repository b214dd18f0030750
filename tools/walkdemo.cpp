// walkdemo: the program on the modelled PC, in a window or headless (host/sdl/walkdemo.h).
#include "game/game.h"
#include "host/sdl/walkdemo.h"

int main(int argc, char** argv) {
  return host::walkdemo_main(argc, argv, WALKDEMO_DATA_DIR, [] { game::main(); });
}
