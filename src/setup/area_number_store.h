// The area number store: START.NUMBER in the node directory, one line
// holding the number the next new area gets.
#pragma once

#include <cstdint>

/// The number the area after the one numbered `number` gets: one more,
/// going on at -2147483648 after 2147483647. Every step of the numbering
/// takes it.
int32_t NextAreaNumber(int32_t number);

/// The first area number of this run: the number on the first line of
/// START.NUMBER (ended by CR LF, CR or LF), `stored` then set, or 1 when the
/// file is missing. A first line that is no number as TakeNumber reads it,
/// from -2147483648 to 2147483647 (empty, garbled, out of range), ends the run
/// with run-time error 106 (kNotANumber) and a line naming the file and
/// quoting the line; a failed look-up or read ends it with its code.
int32_t LoadAreaNumber(bool& stored);

/// The first number after the message-area file was read (LoadKnownAreas):
/// `number` itself when START.NUMBER is there (`stored`) or no block of the
/// file holds a number; otherwise one past the highest number a block
/// holds, so that a node that has no START.NUMBER yet (a running node that
/// starts to use the program, or setup files restored without it) numbers
/// on after its areas: that number is logged as the start number, and a
/// notice on the standard error stream and in the log says why.
int32_t NumberOnFromHeldAreas(int32_t number, bool stored);

/// Ends the run with run-time error 100 (kBadFileContent) when a block of
/// the message-area file, as LoadKnownAreas read it, holds one of the
/// numbers this run would give, from `first` up to but not including
/// `next` (wrapping after 2147483647); the line after the report names the
/// file, that number, the highest number the file holds and the number to
/// set START.NUMBER to. Called before the record, so nothing is written.
void RefuseHeldNumbers(int32_t first, int32_t next);

/// Reads the number START.NUMBER holds into `number` and returns true, or
/// returns false when the file does not exist. Any other failed call, and a
/// first line that is no number, ends the run as LoadAreaNumber does.
bool ReadAreaNumber(int32_t& number);

