// Fuzz target for StrToInt: any text is converted as the rules say (decimal
// or '$' hexadecimal, leading blanks, a sign, 0 for anything else and for
// overflow), and IntToStr's text of a value reads back as that value.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "reference_rules.h"
#include "text/string_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  int32_t got = StrToInt(fuzz::Bounded(text));
  int32_t expected = reference::StrToInt(text);
  if (got != expected) {
    fuzz::Fail("StrToInt(%s) gave %d, the rules give %d", fuzz::Shown(text).c_str(), got, expected);
  }

  // The first four bytes as a value: its decimal text converts back to it,
  // except -2147483648, whose magnitude is too large and so reads as 0.
  uint32_t bits = 0;
  std::memcpy(&bits, data, size < 4 ? size : 4);
  int32_t value = static_cast<int32_t>(bits);
  BoundedString decimal = IntToStr(value);
  int32_t back = StrToInt(decimal);
  int32_t wanted = value == INT32_MIN ? 0 : value;
  if (back != wanted || fuzz::Str(decimal) != std::to_string(value)) {
    fuzz::Fail("IntToStr(%d) gave %s, which reads back as %d", value,
               fuzz::Shown(fuzz::Str(decimal)).c_str(), back);
  }
  return 0;
}
