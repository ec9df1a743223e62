// The run driver: the program's entry, its command line and the console report.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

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
