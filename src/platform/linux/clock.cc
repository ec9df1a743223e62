// The local time of day on Linux.
#include "platform/clock.h"

#include <time.h>

namespace platform {

TimeOfDay ReadTimeOfDay() {
  TimeOfDay now;
  struct timespec moment;
  // If this or the conversion below fails, the caller gets all zeros, which reads as midnight.
  if (clock_gettime(CLOCK_REALTIME, &moment) != 0) return now;
  struct tm local;
  if (localtime_r(&moment.tv_sec, &local) == nullptr) return now;
  now.hours = local.tm_hour;
  now.minutes = local.tm_min;
  now.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Division truncates, so 999999999 ns gives 99, where rounding would give 100.
  now.hundredths = static_cast<int32_t>(moment.tv_nsec / 10000000L);
  return now;
}

}  // namespace platform
