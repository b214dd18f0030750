// Host file access for the modelled DOS; apart from pc.h, whose open flags are DOS's.
#include <fcntl.h>

namespace pc {

int host_open_read(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace pc
