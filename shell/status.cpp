#include "shell/status.h"

#include <cstdio>
#include <exception>
#include <new>

namespace shell {

int unexpected_failure(const char* program) noexcept {
  const char* what = "an unexpected failure";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    what = e.what();  // alive until the caller's catch block ends
  } catch (...) {
  }
  std::fprintf(stderr, "%s: %s\n", program, what);
  return kUnusable;
}

}  // namespace shell
