// How a run ends: the end-of-run sequence, the run-time error stop with its
// report on the standard error stream, and the fault handler. The stop knows
// nothing of the layers above: what they need done at a stop they register.
#pragma once

#include <cstdint>

// A broken invariant is a run-time error stop too; its check, for every
// caller of the stop.
#include "stop/require.h"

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

// What the layers above ask of a stop, registered here so that the stop
// knows nothing of them.

/// Sets the routine a run-time error stop runs before its report, such as
/// the setup phase's take-back of its own entries (nullptr: none). The
/// fault handler never runs it: a fault only stops.
void SetStopRoutine(void (*routine)());

/// Sets the routine every end of the run runs after the stop routine and
/// before any report, an ordinary end and a fault's included, such as the
/// closing of the console's line files (nullptr: none). It runs on the fault
/// path too, so it may only write out and close handles.
void SetEndRoutine(void (*routine)());

/// Sets a line (with its CR LF; a text that lives for the whole run, or
/// nullptr for none) that every stop with a report writes after it, to say
/// what the stopped run leaves that a rerun must know. Safe on the fault path.
void SetStopNote(const char* note);
