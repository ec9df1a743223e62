// RunStatistics: the counters of the status report, kept by the scan and
// shown by the run driver at the end of a complete run.
#pragma once

#include <cstdint>

struct RunStatisticsRecord {
  int32_t PacketSize = 0;  // bytes in the packet
  int32_t BlocksRead = 0;  // packet blocks read that held at least one byte
  int32_t AreasFound = 0;  // tags added to the new-area list in this run
};

/// The counters of this run, 0 at start.
extern RunStatisticsRecord RunStatistics;
