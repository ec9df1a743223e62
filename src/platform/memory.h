// Blocks of memory taken straight from the system, for the packet scan
// buffer, and the hint that memory is about to be read.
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

/// Tells the processor that `address` will be read soon, so that its cache
/// line may be on its way while other work is done; nothing where the
/// compiler has no such hint. Changes nothing the program sees.
inline void PrefetchForReading(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 0);
#else
  (void)address;
#endif
}

}  // namespace platform
