// bnkc: writes a BNK bank from our instrument table (docs/formats.md).
#include "tools/text_compile.h"

int main(int argc, char** argv) {
  return text_compile::main(text_compile::kBnk, argc, argv);
}
