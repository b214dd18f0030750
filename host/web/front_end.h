// The web page's front end: the program runs on a worker thread of its own with the machine's
// time model (interactive: modelled time follows the wall clock, as in the window; scripted:
// no pacing, as headless), and the page's thread only draws the latest frame and hands keys
// over, through the functions the module exports (front_end.cpp). What a scripted run did, its
// shots as frame bytes and its chip samples, stays in the module for the page to read.
#pragma once

#include "host/core/session.h"

namespace host::web {

// The program the page runs; the module's main sets it once.
void set_program(Program program);

}  // namespace host::web
