// The check that follows every file operation: a pending I/O code ends the
// run as a run-time error. The pending code itself and its detail are
// pending_io_error's, included here for every caller.
#pragma once

#include <cstdint>

#include "stop/pending_io_error.h"

/// Ends the run as a run-time error when a code is pending, with the return
/// address into the caller of this check as the error location; otherwise
/// returns. The pending code is not cleared. Never inlined, so that the
/// location is the place of the check.
[[gnu::noinline]] void IoCheck();

/// An operation's result checked at once: a `code` other than 0 is set
/// pending as SetIoError sets it, with `name` and `operation`, and then, as
/// IoCheck, any pending code ends the run with the location of this call.
[[gnu::noinline]] void CheckIoResult(int32_t code, const FailedFileName& name,
                                     const char* operation);
