// The area number store: START.NUMBER in the node directory, one line
// holding the number the next new area gets.
#pragma once

#include <cstdint>

/// The first area number of this run: StrToInt of the first line of
/// START.NUMBER (0 when it is not a number), or 1 when the file is missing.
int32_t LoadAreaNumber();

