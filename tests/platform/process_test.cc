// Tests of the code locations that the run-time error report shows.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>

// Checks how an address becomes a 32-bit location: the load address is subtracted, the low 32 bits
// are kept, and 0 becomes 1. The linker supplies __executable_start, whose address, not its value,
// is that load address.
extern "C" const char __executable_start;

namespace {

TEST(CodeLocation, IsTheOffsetFromTheLoadAddressInLow32BitsAndNeverZero) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(&__executable_start);
  struct Row {
    const char* what;
    uintptr_t address;
    uint32_t location;
  };
  // start - 16 gives the offset -16, which in unsigned arithmetic keeps 0xFFFFFFF0 as its low 32
  // bits.
  const Row rows[] = {
      {"an address inside the image is its offset", start + 0x1234, 0x1234u},
      {"the load address itself is shown as 1, not 0", start, 1u},
      {"the last byte of the first 4 GiB", start + 0xFFFFFFFFu, 0xFFFFFFFFu},
#if UINTPTR_MAX > 0xFFFFFFFFu
      {"beyond 4 GiB only the low 32 bits remain", start + 0x100000005u, 5u},
      {"exactly 4 GiB away would be 0 and is shown as 1", start + 0x100000000u, 1u},
#endif
      {"an address below the image wraps around", start - 16, 0xFFFFFFF0u},
  };
  for (const Row& r : rows)
    EXPECT_EQ(platform::CodeLocation(reinterpret_cast<const void*>(r.address)), r.location)
        << r.what;
}

}  // namespace
