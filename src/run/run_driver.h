// The run driver: the program's entry, its command line, the console report
// and the run-wide record of the packet and its counters.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

struct RunStatisticsRecord {
  int32_t PacketSize = 0;  // bytes in the packet
  int32_t BlocksRead = 0;  // packet blocks read that held at least one byte
  int32_t AreasFound = 0;  // tags added to the new-area list in this run
};

/// The counters of the status report, 0 at start.
extern RunStatisticsRecord RunStatistics;

/// The first command-line word, as typed.
extern BoundedString PacketFileName;

/// Runs the program over its command line and ends the process: 0 after a
/// complete run, 1 after a usage or not-found message, otherwise the
/// run-time error number. Never returns.
[[noreturn]] void RunDriver(int argc, char** argv);

/// Splits the command line into words at every run of bytes 1 to 32: stores
/// the number of words in `wordCount` and the first word, cut at 255, in
/// `first`, and sets `firstCut` when the first word was longer than 255.
void SplitCommandLine(int argc, char** argv, int32_t& wordCount, BoundedString& first,
                      bool& firstCut);
