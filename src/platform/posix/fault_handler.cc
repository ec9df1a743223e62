// Processor faults on POSIX systems: signal handlers on an alternate stack
// that translate each fault signal into the program's fault code.
//
// Running out of stack is detected here: the main thread's stack ends at
// its size limit, below which the kernel keeps a guard gap, so the
// overflowing access raises SIGSEGV. That signal is handled on a separate
// stack, and a fault address between the lowest position the stack may
// reach (less the guard gap) and the stack position at start-up, or within
// reach of the faulting stack pointer, is reported as the guard page fault
// rather than as an access violation.
#include "platform/fault_handler.h"

#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>

#include <cstdint>

namespace platform {
namespace {

FaultRoutine gRoutine = nullptr;
uintptr_t gStackTop = 0;     // stack position when the handler was installed
uintptr_t gStackBottom = 0;  // lowest address the stack may grow to, less the guard gap

constexpr uintptr_t kGuardGap = 1u << 20;      // the kernel's default stack guard gap
constexpr uintptr_t kNearStackPointer = 1u << 18;  // the largest frame the program makes is far smaller
constexpr uintptr_t kAssumedStackLimit = 8u << 20;

alignas(16) unsigned char gAlternateStack[1 << 16];

void InstructionAndStack(void* context, const siginfo_t* info, uintptr_t& instruction,
                         uintptr_t& stack) {
  instruction = 0;
  stack = 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  instruction = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  stack = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  instruction = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  stack = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#elif defined(__i386__)
  instruction = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
  stack = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#else
  (void)uc;
#endif
  if (instruction == 0 && info->si_signo != SIGSEGV)
    instruction = reinterpret_cast<uintptr_t>(info->si_addr);
}

bool IsStackOverflow(uintptr_t address, uintptr_t stack) {
  if (address >= gStackBottom && address < gStackTop) return true;
  if (stack == 0) return false;
  uintptr_t low = stack > kNearStackPointer ? stack - kNearStackPointer : 0;
  return address >= low && address < stack;
}

uint32_t FloatingFaultCode(int code) {
  switch (code) {
    case FPE_INTDIV: return kFaultIntegerDivide;
    case FPE_INTOVF: return kFaultIntegerOverflow;
    case FPE_FLTDIV: return kFaultFloatDivide;
    case FPE_FLTOVF: return kFaultFloatOverflow;
    case FPE_FLTUND: return kFaultFloatUnderflow;
    case FPE_FLTRES: return kFaultFloatInexact;
    case FPE_FLTINV: return kFaultFloatInvalid;
    case FPE_FLTSUB: return kFaultSubscript;
    default: return kFaultFloatOther;
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  uintptr_t instruction;
  uintptr_t stack;
  InstructionAndStack(context, info, instruction, stack);
  uint32_t code;
  switch (signal) {
    case SIGSEGV:
      code = info->si_code > 0 &&
                     IsStackOverflow(reinterpret_cast<uintptr_t>(info->si_addr), stack)
                 ? kFaultGuardPage
                 : kFaultAccessViolation;
      break;
    case SIGBUS: code = kFaultAccessViolation; break;
    case SIGFPE: code = FloatingFaultCode(info->si_code); break;
    case SIGILL: code = kFaultIllegalInstruction; break;
    case SIGTRAP: code = kFaultBreakpoint; break;
    default: code = kFaultBadSystemCall; break;
  }
  if (gRoutine != nullptr) gRoutine(code, reinterpret_cast<const void*>(instruction));
  // The routine never returns; should it be missing, the default action ends the process.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
}

}  // namespace

void InstallFaultHandler(FaultRoutine routine) {
  gRoutine = routine;
  volatile unsigned char marker = 0;
  gStackTop = reinterpret_cast<uintptr_t>(&marker);
  struct rlimit limit;
  uintptr_t size = kAssumedStackLimit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    size = static_cast<uintptr_t>(limit.rlim_cur);
  uintptr_t reach = size + kGuardGap;
  gStackBottom = gStackTop > reach ? gStackTop - reach : 0;

  stack_t alternate = {};
  alternate.ss_sp = gAlternateStack;
  alternate.ss_size = sizeof gAlternateStack;
  sigaltstack(&alternate, nullptr);

  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  for (int signal : signals) sigaction(signal, &action, nullptr);
}

}  // namespace platform
