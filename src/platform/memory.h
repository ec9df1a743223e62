// Page-aligned blocks of memory from the heap, for the packet scan buffer.
#pragma once

#include <cstdint>

namespace platform {

/// Returns a page-aligned block of `size` bytes, or nullptr when the heap
/// cannot supply it.
unsigned char* AllocateBlock(int32_t size);

/// Returns the block to the heap.
void ReleaseBlock(unsigned char* block);

}  // namespace platform
