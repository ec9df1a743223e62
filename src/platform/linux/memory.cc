// Memory blocks on Linux: an anonymous private mapping, so that a request
// the system refuses comes back as a null pointer (never as a sanitizer's
// or allocator's own stop), and a note of the one block handed out, so
// that the release of any other address can be told.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstddef>

namespace platform {
namespace {

// A run holds one block at a time: the scan buffer.
unsigned char* gBlock = nullptr;
size_t gBlockSize = 0;

}  // namespace

unsigned char* AllocateBlock(int32_t size) {
  if (size <= 0 || gBlock != nullptr) return nullptr;
  size_t bytes = static_cast<size_t>(size);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  gBlock = static_cast<unsigned char*>(block);
  gBlockSize = bytes;
  return gBlock;
}

bool ReleaseBlock(unsigned char* block) {
  if (block == nullptr || block != gBlock) return false;
  bool released = munmap(gBlock, gBlockSize) == 0;
  gBlock = nullptr;
  gBlockSize = 0;
  return released;
}

}  // namespace platform
