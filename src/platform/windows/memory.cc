// Memory blocks on Windows: committed pages from VirtualAlloc, zero-filled
// and page-aligned, with a note of the one block handed out, so that the
// release of any other address can be told.
#include "platform/memory.h"

#include <windows.h>

namespace platform {
namespace {

unsigned char* gBlock = nullptr;

}  // namespace

unsigned char* AllocateBlock(int32_t size) {
  if (size <= 0 || gBlock != nullptr) return nullptr;
  void* block = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT,
                             PAGE_READWRITE);
  if (block == nullptr) return nullptr;
  gBlock = static_cast<unsigned char*>(block);
  return gBlock;
}

bool ReleaseBlock(unsigned char* block) {
  if (block == nullptr || block != gBlock) return false;
  bool released = VirtualFree(gBlock, 0, MEM_RELEASE) != 0;
  gBlock = nullptr;
  return released;
}

}  // namespace platform
