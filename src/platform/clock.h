// The local time of day, read from the system clock.
#pragma once

#include <cstdint>

namespace platform {

struct TimeOfDay {
  int32_t hours = 0;       // 0 to 23
  int32_t minutes = 0;     // 0 to 59
  int32_t seconds = 0;     // 0 to 59 (60 in a leap second is shown as 59)
  int32_t hundredths = 0;  // 0 to 99
};

/// Reads the local time of day once.
TimeOfDay ReadTimeOfDay();

}  // namespace platform
