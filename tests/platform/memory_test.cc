// Tests of the memory blocks: what a request gives and which releases count.
#include "platform/memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The size is 128 pages of 4096 bytes, and checking the first and last byte covers both ends of
// the block.
TEST(MemoryBlock, IsPageAlignedZeroedAndReleasedOnce) {
  constexpr int32_t kSize = 524288;
  unsigned char* block = platform::AllocateBlock(kSize);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u)
      << "the block must start on a page";
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[kSize - 1], 0);
  block[kSize - 1] = 0xAB;  // the whole block is writable
  // Tried while the block is still held, so the refusal is due to the address: only the exact
  // start of a block releases it.
  EXPECT_FALSE(platform::ReleaseBlock(block + 1)) << "an address inside a block is not a block";
  EXPECT_TRUE(platform::ReleaseBlock(block));
  // The pointer is only compared here; its memory must not be touched after the release.
  EXPECT_FALSE(platform::ReleaseBlock(block)) << "a block released twice is unknown the second time";
}

// A refused request gives a null pointer and a refused release gives false, so the caller has to
// look at the result.
TEST(MemoryBlock, RefusesWhatCannotBeABlock) {
  unsigned char local = 0;
  EXPECT_EQ(platform::AllocateBlock(0), nullptr) << "an empty block";
  EXPECT_EQ(platform::AllocateBlock(-1), nullptr) << "a negative size";
  EXPECT_FALSE(platform::ReleaseBlock(nullptr));
  EXPECT_FALSE(platform::ReleaseBlock(&local)) << "memory the block store never gave out";
}

}  // namespace
