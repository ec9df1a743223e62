// Page-aligned heap blocks on POSIX systems.
#include "platform/memory.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

unsigned char* AllocateBlock(int32_t size) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  void* block = nullptr;
  if (size <= 0 || posix_memalign(&block, static_cast<size_t>(page), static_cast<size_t>(size)) != 0)
    return nullptr;
  return static_cast<unsigned char*>(block);
}

void ReleaseBlock(unsigned char* block) { std::free(block); }

}  // namespace platform
