// How a run ends: the end-of-run sequence, the run-time error stop with its
// report on the standard error stream, and the fault handler.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// Ends the process with `exitCode` and no report. Never returns.
[[noreturn]] void EndRun(int32_t exitCode);

/// Ends the process with the exit code of run-time error `number`
/// (ExitCodeOf) and the report "Runtime error N at XXXXXXXX." on the
/// standard error stream, the location being the return address into the
/// caller of this operation. Never inlined, so that the return address is
/// the caller's.
[[noreturn, gnu::noinline]] void RunError(int32_t number);

/// As RunError, with the code address the report names given.
[[noreturn]] void RunErrorAt(int32_t number, const void* address);

/// Ends the run with run-time error 201 (kRangeCheck), naming its caller:
/// an invariant broke, and going on could corrupt a file.
[[noreturn, gnu::noinline, gnu::cold]] void InvariantBroken();

/// Checks an invariant whose breach would corrupt a file, in every build
/// (unlike assert, which NDEBUG removes).
inline void Require(bool holds) {
  if (!holds) [[unlikely]] InvariantBroken();
}

/// The run-time error number for one of the program's fault codes: 217 for
/// a code the fault table has no row for, 0 for one it does not handle.
int32_t FaultNumberOf(uint32_t faultCode);

/// Builds the report line into `out` (at least 64 bytes) and returns its length.
int32_t FormatRunErrorReport(int32_t number, uint32_t location, uint32_t faultCode, char* out);

/// Installs the fault handler: a processor fault then ends the run through
/// the end-of-run sequence with the run-time error of the fault table and
/// the report naming the fault code. Memory that the standard library
/// cannot get ends the run with run-time error 203 (kHeapOverflow).
void InstallFailureExit();

// What a run-time error stop takes back of the setup phase, so that a run
// that fails by itself leaves only whole entries. The fault handler takes
// nothing back: it only stops, and the next run takes back what it left.

/// From now on a run-time error stop first cuts each open file of `handles`
/// (-1: none) back to its size in `sizes` and then, when every cut
/// succeeded, removes the file `recordPath`. Nothing is logged.
void ArmStopTakeBack(const int32_t (&handles)[2], const int64_t (&sizes)[2],
                     const BoundedString& recordPath);

/// Ends what ArmStopTakeBack armed: the run's entries count from now on.
void DisarmStopTakeBack();
