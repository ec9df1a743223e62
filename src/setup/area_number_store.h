// The area number store: START.NUMBER in the node directory, one line
// holding the number the next new area gets.
#pragma once

#include <cstdint>

/// The first area number of this run: the number on the first line of
/// START.NUMBER (ended by CR LF, CR or LF), or 1 when the file is missing.
/// A first line that is no number in StrToInt's form from -2147483648 to
/// 2147483647 (empty, garbled, out of range) ends the run with run-time
/// error 106 (kNotANumber) and a line naming the file and quoting the line.
int32_t LoadAreaNumber();

/// Replaces the content of START.NUMBER with `number` and CR LF in one step:
/// a new file, written through to the disk, renamed over the old one. This
/// is the moment a setup phase's entries count: the take-back of a failing
/// stop is disarmed there. A failure leaves the old number and ends the run.
void SaveAreaNumber(int32_t number);

/// Stores the device and file number of START.NUMBER and returns true, or
/// returns false when it does not exist. A saved number is a new file, so
/// a changed identity tells that a save took place.
bool IdentifyAreaNumberStore(uint64_t& device, uint64_t& inode);
