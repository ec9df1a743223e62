// A program that installs the program's fault handler and then raises the
// processor fault named by its argument, so that the Windows build's
// translation of structured exceptions can be checked under wine: the
// report line on the standard error stream and the exit code.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "stop/failure_exit.h"

namespace {

volatile int gZero = 0;
volatile int gSink = 0;

// Recurses until the stack is used up; the frame keeps a buffer so that
// the compiler can neither drop the recursion nor turn it into a loop.
[[gnu::noinline]] int UseStack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return (gZero == 0 ? UseStack(depth + 1) : 0) + frame[0];
}

// An address no program may read, hidden from the compiler.
volatile uintptr_t gNowhere = 16;

}  // namespace

int main(int argc, char** argv) {
  InstallFailureExit();
  const char* fault = argc > 1 ? argv[1] : "";
  if (std::strcmp(fault, "access") == 0) {
    gSink = *reinterpret_cast<volatile int*>(gNowhere);
  } else if (std::strcmp(fault, "divide") == 0) {
    gSink = 7 / gZero;
  } else if (std::strcmp(fault, "stack") == 0) {
    gSink = UseStack(0);
  } else if (std::strcmp(fault, "breakpoint") == 0) {
    DebugBreak();
  } else if (std::strcmp(fault, "other") == 0) {
    RaiseException(0xE0001234u, 0, 0, nullptr);
  } else if (std::strcmp(fault, "range") == 0) {
    Require(false);
  }
  return 0;
}
