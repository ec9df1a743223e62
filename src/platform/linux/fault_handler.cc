// Processor faults on Linux: signal handlers on an alternate stack
// that translate each fault signal into the program's fault code.
//
// Running out of stack is detected here. The main thread's stack may grow
// down to its size limit (RLIMIT_STACK), and the kernel keeps an unmapped
// guard gap below it, so the access that overflows raises SIGSEGV instead of
// reaching other memory. That signal is handled on a separate stack, which is
// still usable when the program's own stack is used up. A SIGSEGV raised by
// the processor whose fault address lies in the stack's reach (from the
// stack position at start-up down to the size limit and the guard gap), or
// close to the stack pointer of the faulting thread (for a stack without a
// limit), is reported as the guard page fault, which ends the run as 202;
// any other SIGSEGV is an access violation.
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

constexpr uintptr_t kGuardGap = uintptr_t{1} << 20;  // the kernel's default stack guard gap
constexpr uintptr_t kAssumedStackLimit = uintptr_t{8} << 20;
// Around the stack pointer: a push or call faults just below it, a frame's
// stores into its locals above it. The program's frames are far smaller.
constexpr uintptr_t kBelowStackPointer = uintptr_t{64} << 10;
constexpr uintptr_t kAboveStackPointer = uintptr_t{256} << 10;

// Room for the handler's own frames and the signal frame of the largest
// register sets; it is static, so taking it can never fail.
alignas(16) unsigned char gAlternateStack[1 << 16];

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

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
  // Without the register set, SIGILL, SIGFPE and SIGTRAP still name the
  // faulting instruction; for SIGSEGV and SIGBUS the address is the data's.
  if (instruction == 0 && info->si_signo != SIGSEGV && info->si_signo != SIGBUS)
    instruction = reinterpret_cast<uintptr_t>(info->si_addr);
}

bool IsStackOverflow(uintptr_t address, uintptr_t stack) {
  if (address >= gStackBottom && address < gStackTop) return true;
  if (stack == 0) return false;
  uintptr_t low = stack > kBelowStackPointer ? stack - kBelowStackPointer : 0;
  return address >= low && address - low < kBelowStackPointer + kAboveStackPointer;
}

uint32_t OtherSignal(int signal) { return kFaultOtherSignal + static_cast<uint32_t>(signal); }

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
    default: return OtherSignal(SIGFPE);  // sent by another process, or of an unknown kind
  }
}

uint32_t FaultCodeOf(int signal, const siginfo_t* info, uintptr_t stack) {
  // si_code is positive only for a fault the processor raised; a signal
  // sent by a process (kill, raise) has SI_USER, SI_TKILL or SI_QUEUE.
  bool raisedByProcessor = info->si_code > 0;
  switch (signal) {
    case SIGSEGV:
      return raisedByProcessor &&
                     IsStackOverflow(reinterpret_cast<uintptr_t>(info->si_addr), stack)
                 ? kFaultGuardPage
                 : kFaultAccessViolation;
    case SIGBUS: return kFaultAccessViolation;
    case SIGFPE: return raisedByProcessor ? FloatingFaultCode(info->si_code) : OtherSignal(SIGFPE);
    case SIGILL:
      return raisedByProcessor && info->si_code == ILL_PRVOPC ? kFaultPrivilegedInstruction
                                                              : kFaultIllegalInstruction;
    case SIGTRAP:
      return raisedByProcessor && info->si_code == TRAP_TRACE ? kFaultSingleStep
                                                              : kFaultBreakpoint;
    default: return OtherSignal(signal);
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  uintptr_t instruction;
  uintptr_t stack;
  InstructionAndStack(context, info, instruction, stack);
  uint32_t code = FaultCodeOf(signal, info, stack);
  if (gRoutine != nullptr) gRoutine(code, reinterpret_cast<const void*>(instruction));
  // Not handled here: the default action takes over. A fault the processor
  // raised comes again when the instruction is retried; a signal sent by a
  // process is raised again, and arrives once this handler has returned.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (info->si_code <= 0) raise(signal);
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
  sigset_t faults;
  sigemptyset(&faults);
  for (int signal : kFaultSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&faults, signal);
  }
  // A fault signal blocked by whoever started the program would end it at
  // once, without a report.
  sigprocmask(SIG_UNBLOCK, &faults, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
