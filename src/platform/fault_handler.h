// Processor faults of the program, turned into the program's fault codes
// and handed to one routine that ends the run.
#pragma once

#include <cstdint>

namespace platform {

// Fault codes in the form the error report shows them: the codes of the
// system the program was first made for, so that a report means the same
// whatever system it came from.
inline constexpr uint32_t kFaultAccessViolation = 0xC0000005u;
inline constexpr uint32_t kFaultGuardPage = 0x80000001u;
inline constexpr uint32_t kFaultIntegerDivide = 0xC000009Bu;
inline constexpr uint32_t kFaultIntegerOverflow = 0xC000009Cu;
inline constexpr uint32_t kFaultFloatDivide = 0xC0000095u;
inline constexpr uint32_t kFaultFloatOverflow = 0xC0000098u;
inline constexpr uint32_t kFaultFloatUnderflow = 0xC000009Au;
inline constexpr uint32_t kFaultFloatInexact = 0xC0000096u;
inline constexpr uint32_t kFaultFloatInvalid = 0xC0000097u;
inline constexpr uint32_t kFaultSubscript = 0xC0000093u;
// Faults that only some systems raise (Linux raises neither), and the
// requests to end that the program's fault table does not handle.
inline constexpr uint32_t kFaultFloatDenormal = 0xC0000094u;
inline constexpr uint32_t kFaultFloatStackCheck = 0xC0000099u;
inline constexpr uint32_t kFaultBreakRequest = 0xC0010003u;      // keyboard break or a request to end
inline constexpr uint32_t kFaultTermination = 0xC0010001u;       // process termination
inline constexpr uint32_t kFaultAsyncTermination = 0xC0010002u;  // asynchronous process termination
inline constexpr uint32_t kFaultUnwind = 0xC0000026u;            // unwinding
// Faults the program's fault table has no row for; they end the run as 217.
inline constexpr uint32_t kFaultIllegalInstruction = 0xC000001Cu;
inline constexpr uint32_t kFaultPrivilegedInstruction = 0xC000009Du;
inline constexpr uint32_t kFaultBreakpoint = 0xC000009Fu;
inline constexpr uint32_t kFaultSingleStep = 0xC00000A0u;
// A fault signal with no counterpart there (SIGSYS, or SIGFPE of an unknown
// kind or sent by another process) shows this plus its signal number.
inline constexpr uint32_t kFaultOtherSignal = 0xE0000000u;

// Called on the alternate signal stack with the fault code and the address
// of the faulting instruction. It may only use async-signal-safe services.
// When it returns, the fault is not handled here and the system's default
// action for the signal ends the process.
using FaultRoutine = void (*)(uint32_t faultCode, const void* instruction);

/// Installs `routine` for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS
/// on an alternate signal stack, and notes the stack's extent so that an
/// overflow reads as a guard page fault. SIGPIPE and SIGXFSZ are ignored, so
/// that a write to a closed pipe or past the file-size limit fails with a
/// code the file operations record instead of ending the process unseen.
/// Interrupt and termination signals keep the action the process started with.
void InstallFaultHandler(FaultRoutine routine);

}  // namespace platform
