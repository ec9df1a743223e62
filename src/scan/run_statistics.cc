// The run's counters.
#include "scan/run_statistics.h"

RunStatisticsRecord RunStatistics;
