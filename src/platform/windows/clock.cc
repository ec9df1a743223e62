// The local time of day on Windows.
#include "platform/clock.h"

#include <windows.h>

namespace platform {

TimeOfDay ReadTimeOfDay() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  TimeOfDay now;
  now.hours = local.wHour;
  now.minutes = local.wMinute;
  now.seconds = local.wSecond > 59 ? 59 : local.wSecond;
  now.hundredths = local.wMilliseconds / 10;
  return now;
}

}  // namespace platform
