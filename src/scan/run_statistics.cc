// The run's counters.
#include "scan/run_statistics.h"

#include <cstdint>

RunStatisticsRecord RunStatistics;

int32_t AddHolding(int32_t sum, int32_t amount) {
  // Summed in 64 bits, where no two 32-bit numbers overflow, then held
  // within the 32-bit range at either end.
  int64_t total = static_cast<int64_t>(sum) + amount;
  if (total > INT32_MAX) return INT32_MAX;
  if (total < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(total);
}
