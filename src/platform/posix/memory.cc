// Memory blocks on POSIX systems: anonymous private mappings, so that a
// request the system refuses comes back as a null pointer (never as a
// sanitizer's or allocator's own stop), and a table of the blocks handed
// out, so that the release of an unknown block can be told.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstddef>

namespace platform {
namespace {

struct KnownBlock {
  unsigned char* address;
  size_t size;
};

// A run holds one block at a time; the few slots leave room for tests.
constexpr int kKnownBlocks = 4;
KnownBlock gKnownBlocks[kKnownBlocks] = {};

}  // namespace

unsigned char* AllocateBlock(int32_t size) {
  if (size <= 0) return nullptr;
  KnownBlock* slot = nullptr;
  for (KnownBlock& b : gKnownBlocks) {
    if (b.address == nullptr) {
      slot = &b;
      break;
    }
  }
  if (slot == nullptr) return nullptr;
  size_t bytes = static_cast<size_t>(size);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  slot->address = static_cast<unsigned char*>(block);
  slot->size = bytes;
  return slot->address;
}

bool ReleaseBlock(unsigned char* block) {
  if (block == nullptr) return false;
  for (KnownBlock& b : gKnownBlocks) {
    if (b.address != block) continue;
    bool released = munmap(b.address, b.size) == 0;
    b.address = nullptr;
    b.size = 0;
    return released;
  }
  return false;
}

}  // namespace platform
