// Processor faults of the program, turned into the program's fault codes
// and handed to one routine that ends the run.
#pragma once

#include <cstdint>

namespace platform {

// Fault codes in the form the error report shows them.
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
// Faults the program's table has no row for; they end the run as 217.
inline constexpr uint32_t kFaultIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t kFaultBreakpoint = 0x80000003u;
inline constexpr uint32_t kFaultBadSystemCall = 0xC000001Cu;
inline constexpr uint32_t kFaultFloatOther = 0xC00002B4u;

// Called on the alternate signal stack with the fault code and the address
// of the faulting instruction; it must not return and may only use
// async-signal-safe services.
using FaultRoutine = void (*)(uint32_t faultCode, const void* instruction);

/// Installs `routine` for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS
/// on an alternate signal stack, and notes the stack's extent so that an
/// overflow reads as a guard page fault. Interrupt and termination signals
/// keep the system's default action.
void InstallFaultHandler(FaultRoutine routine);

}  // namespace platform
