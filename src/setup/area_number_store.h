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

/// Reads the number START.NUMBER holds into `number` and returns true, or
/// returns false when the file does not exist. Any other failed call, and a
/// first line that is no number, ends the run as LoadAreaNumber does.
bool ReadAreaNumber(int32_t& number);

