// RunStatistics: the counters of the status report, kept by the scan and
// shown by the run driver at the end of a complete run.
#pragma once

#include <cstdint>

struct RunStatisticsRecord {
  int32_t PacketSize = 0;  // bytes in the run's packets, summed (see AddHolding)
  int32_t BlocksRead = 0;  // packet blocks read that held at least one byte, summed
  int32_t AreasFound = 0;  // tags added to the new-area list in this run
};

/// The counters of this run, 0 at start.
extern RunStatisticsRecord RunStatistics;

/// `sum` + `amount`, held at 2147483647 (or -2147483648) when the true sum
/// lies beyond: a sum over many packets may pass what one packet can hold,
/// and the report then shows the largest number rather than a wrapped one.
int32_t AddHolding(int32_t sum, int32_t amount);
