// Processor faults on Windows: an unhandled-exception filter that turns
// each structured exception into the program's fault code.
//
// Windows exception codes and the program's fault codes share their form,
// and access violation (C0000005) and guard page (80000001) are the same
// code in both; the others differ (Windows raises C0000094 for an integer
// division by zero, which the program's table knows as a denormal operand),
// so each one is translated, as the Linux layer translates signals, and a
// report means the same whichever system it came from. An exception with
// no counterpart is handed on with its own Windows code, which the table
// does not know, so it ends the run as 217 and the report names it.
//
// Running out of stack raises C00000FD; it is reported as the guard page
// fault, which ends the run as 202. The filter runs on the thread's own
// stack, so room for it is kept back below the guard page at installation.
#include "platform/fault_handler.h"

#include <windows.h>

#include <cstdint>

namespace platform {
namespace {

FaultRoutine gRoutine = nullptr;

// Room for the filter, the end-of-run sequence and its system calls once
// the stack is used up.
constexpr ULONG kStackKeptForFaults = 64 * 1024;
// An access just below the stack's lowest page is an overflow that ran past
// the guard page (the guard page is not put back after the first one).
constexpr ULONG_PTR kBelowStack = 64 * 1024;

struct Translation {
  DWORD exception;
  uint32_t faultCode;
};

constexpr Translation kTranslations[] = {
    {EXCEPTION_ACCESS_VIOLATION, kFaultAccessViolation},
    {EXCEPTION_IN_PAGE_ERROR, kFaultAccessViolation},
    {EXCEPTION_DATATYPE_MISALIGNMENT, kFaultAccessViolation},
    {EXCEPTION_STACK_OVERFLOW, kFaultGuardPage},
    {EXCEPTION_GUARD_PAGE, kFaultGuardPage},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, kFaultIntegerDivide},
    {EXCEPTION_INT_OVERFLOW, kFaultIntegerOverflow},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, kFaultFloatDivide},
    {EXCEPTION_FLT_OVERFLOW, kFaultFloatOverflow},
    {EXCEPTION_FLT_UNDERFLOW, kFaultFloatUnderflow},
    {EXCEPTION_FLT_INEXACT_RESULT, kFaultFloatInexact},
    {EXCEPTION_FLT_INVALID_OPERATION, kFaultFloatInvalid},
    {EXCEPTION_FLT_DENORMAL_OPERAND, kFaultFloatDenormal},
    {EXCEPTION_FLT_STACK_CHECK, kFaultFloatStackCheck},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, kFaultSubscript},
    {EXCEPTION_ILLEGAL_INSTRUCTION, kFaultIllegalInstruction},
    {EXCEPTION_PRIV_INSTRUCTION, kFaultPrivilegedInstruction},
    {EXCEPTION_BREAKPOINT, kFaultBreakpoint},
    {EXCEPTION_SINGLE_STEP, kFaultSingleStep},
};

bool IsInStackReach(ULONG_PTR address) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  ULONG_PTR reachLow = low > kBelowStack ? low - kBelowStack : 0;
  return address >= reachLow && address < high;
}

uint32_t FaultCodeOf(const EXCEPTION_RECORD* record) {
  DWORD exception = record->ExceptionCode;
  // An access violation at an address of the stack is an overflow that did
  // not meet the guard page.
  if (exception == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
      IsInStackReach(record->ExceptionInformation[1]))
    return kFaultGuardPage;
  for (const Translation& t : kTranslations) {
    if (t.exception == exception) return t.faultCode;
  }
  return static_cast<uint32_t>(exception);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (gRoutine != nullptr) gRoutine(FaultCodeOf(record), record->ExceptionAddress);
  // Not handled here: Windows's default action ends the process.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallFaultHandler(FaultRoutine routine) {
  gRoutine = routine;
  ULONG kept = kStackKeptForFaults;
  SetThreadStackGuarantee(&kept);
  // No dialog box for a fault, and none for a failed open of a floppy or
  // CD drive without a disk: a sysop's tosser runs the program unattended.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(OnUnhandledException);
}

}  // namespace platform
