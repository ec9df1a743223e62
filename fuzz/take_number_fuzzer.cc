// Fuzz target for TakeNumber: any text is read as the rules say (decimal or
// '$' hexadecimal, leading blanks, a sign, the whole 32-bit range, no number
// for anything else and for overflow), and IntToStr's text of a value reads
// back as that value.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "reference_rules.h"
#include "text/string_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  int32_t got = -1;
  bool taken = TakeNumber(fuzz::Bounded(text), got);
  int32_t expected = 0;
  bool wanted = reference::TakeNumber(text, expected);
  if (taken != wanted || got != (wanted ? expected : 0)) {
    fuzz::Fail("TakeNumber(%s) gave %d (%s), the rules give %d (%s)", fuzz::Shown(text).c_str(),
               got, taken ? "a number" : "none", expected, wanted ? "a number" : "none");
  }

  // The first four bytes as a value: its decimal text reads back as it.
  uint32_t bits = 0;
  std::memcpy(&bits, data, size < 4 ? size : 4);
  int32_t value = static_cast<int32_t>(bits);
  BoundedString decimal = IntToStr(value);
  int32_t back = 0;
  if (!TakeNumber(decimal, back) || back != value || fuzz::Str(decimal) != std::to_string(value)) {
    fuzz::Fail("IntToStr(%d) gave %s, which reads back as %d", value,
               fuzz::Shown(fuzz::Str(decimal)).c_str(), back);
  }
  return 0;
}
