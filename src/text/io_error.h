// The pending I/O error code that every file operation records its failure
// in, and the check that follows every file operation.
#pragma once

#include <cstdint>

/// 0 when no error is pending; a failing file operation stores its code
/// here, replacing any code already pending.
extern int32_t PendingIoError;

/// Ends the run as a run-time error when a code is pending, with the return
/// address into the caller of this check as the error location; otherwise
/// returns. The pending code is not cleared. Never inlined, so that the
/// location is the place of the check.
[[gnu::noinline]] void IoCheck();

/// Returns the pending code and clears it.
int32_t TakeIoError();
