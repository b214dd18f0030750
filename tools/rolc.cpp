// rolc: writes a ROL song from our text notation (docs/formats.md).
#include "tools/text_compile.h"

int main(int argc, char** argv) {
  return text_compile::main(text_compile::kRol, argc, argv);
}
