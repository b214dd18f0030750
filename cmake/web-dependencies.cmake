# The web build's libraries (the web preset, Emscripten): the native set in dependencies.cmake
# has libpng, libsndfile, libsoxr, SDL2 and GTest, none of which exists for WebAssembly here,
# and Emscripten's own ports are fetched from the network at build time, so none is used. The
# page does what those libraries do natively: the canvas encodes the screenshot, Web Audio
# resamples from the chip's rate, and a WAV at the chip's rate needs only its header. What is
# left is the C++ standard library, threads (Web Workers over shared memory) and CLI11, which
# is headers only: Debian's copy is made visible to Emscripten alone, without the rest of
# /usr/include.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "cmake/web-dependencies.cmake is for the web preset (Emscripten)")
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

find_path(WALKDEMO_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT WALKDEMO_CLI11_DIR)
  message(FATAL_ERROR "CLI11's headers (CLI/CLI.hpp) not found: install libcli11-dev")
endif()
set(_cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${_cli11_include})
file(CREATE_LINK ${WALKDEMO_CLI11_DIR}/CLI ${_cli11_include}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_cli11_include})

# Every object and the module use threads: the machine runs on a worker, the page's thread
# only draws and takes input.
add_compile_options(-pthread)
add_link_options(-pthread)

# Debian's emcc runs its JavaScript optimiser with node, which finds acorn only here.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")

# The data files come from a native build (gamedata, rolc and bnkc run on this machine).
set(WALKDEMO_NATIVE_DATA "${CMAKE_SOURCE_DIR}/build/release/data" CACHE PATH
    "The data folder of a native build, copied into the page's folder")

# The machine ends a run by unwinding the program's stack (exit, a stop, the time limit), so
# exceptions must be caught by type. Emscripten's JavaScript-based exceptions do that; with this
# Emscripten (3.1.6) WebAssembly's own (-fwasm-exceptions) reach only catch (...).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
