// Blocks of memory taken straight from the system, for the packet scan buffer.
#pragma once

#include <cstdint>

namespace platform {

/// Returns a page-aligned, zero-filled block of `size` bytes, or nullptr when
/// the system cannot supply it (address-space or data-size limit, no memory),
/// `size` is not positive, or the one block a run holds is already out.
unsigned char* AllocateBlock(int32_t size);

/// Returns a block that AllocateBlock gave to the system. Returns false, and
/// does nothing, for an address that is not such a block or was already returned.
bool ReleaseBlock(unsigned char* block);

}  // namespace platform
