// The end-of-run sequence shared by every exit, the run-time error report,
// and the table that turns faults into run-time error numbers. Everything on
// the fault path is async-signal-safe: no allocation, no stdio.
#include "stop/failure_exit.h"

#include <cstring>
#include <new>

#include "platform/fault_handler.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "stop/char_output.h"
#include "stop/pending_io_error.h"

namespace {

struct FaultRow {
  uint32_t faultCode;
  int32_t number;  // 0: not handled here
};

using namespace codes;

// Searched from the first row to the last.
constexpr FaultRow kFaultTable[] = {
    {platform::kFaultFloatDivide, kDivisionByZero},
    {platform::kFaultIntegerDivide, kDivisionByZero},
    {platform::kFaultGuardPage, kStackOverflow},
    {platform::kFaultFloatDenormal, kFloatDenormal},
    {platform::kFaultFloatInexact, kFloatInexact},
    {platform::kFaultFloatInvalid, kInvalidFloatOperation},
    {platform::kFaultFloatOverflow, kFloatOverflow},
    {platform::kFaultFloatUnderflow, kFloatUnderflow},
    {platform::kFaultFloatStackCheck, kFloatUnderflow},
    {platform::kFaultIntegerOverflow, kIntegerOverflow},
    {platform::kFaultSubscript, kRangeCheck},
    {platform::kFaultAccessViolation, kAccessViolation},
    {platform::kFaultBreakRequest, 0},
    {platform::kFaultTermination, 0},
    {platform::kFaultAsyncTermination, 0},
    {platform::kFaultUnwind, 0},
};

// What the layers above registered for a stop.
void (*gStopRoutine)() = nullptr;
void (*volatile gEndRoutine)() = nullptr;
const char* volatile gStopNote = nullptr;

// Runs the stop routine once; one that stops again does not run it twice.
void RunStopRoutine() {
  void (*routine)() = gStopRoutine;
  gStopRoutine = nullptr;
  if (routine != nullptr) routine();
}

// The room of a run-time error report (FormatRunErrorReport).
constexpr int32_t kReportCapacity = 64;

// The end-of-run sequence. A location of 0 is an ordinary end, after which
// every file has been closed by the step that used it. A run-time error may
// stop with files open; text still in their buffers is dropped, and the
// stop routine runs (the setup phase's take-back of its entries). A fault (a
// fault code) only stops: nothing that walks program state runs in the fault
// handler. Every end runs the end routine (the console's close).
//
// A run-time error of a file operation adds a line naming the file, the
// operation and the system's reason. It is built first, before the closes
// below can record failures of their own; a fault has no such detail, so on
// the fault path nothing is built.
[[noreturn]] void EndWith(int32_t exitCode, uint32_t location, uint32_t faultCode) {
  char detail[kIoDetailLineCapacity];
  int32_t detailLength = 0;
  if (location != 0 && faultCode == 0) detailLength = FormatIoErrorDetail(exitCode, detail);
  PendingIoError = 0;
  if (location != 0 && faultCode == 0) RunStopRoutine();
  void (*end)() = gEndRoutine;
  if (end != nullptr) end();
  if (location != 0) {
    char report[kReportCapacity];
    int32_t length = FormatRunErrorReport(exitCode, location, faultCode, report);
    platform::WriteStandardError(report, length);
    if (detailLength > 0) platform::WriteStandardError(detail, detailLength);
    const char* note = gStopNote;
    if (note != nullptr) platform::WriteStandardError(note, static_cast<int32_t>(std::strlen(note)));
  }
  platform::ExitProcess(exitCode);
}

void OnFault(uint32_t faultCode, const void* instruction) {
  int32_t number = FaultNumberOf(faultCode);
  if (number == 0) return;
  EndWith(number, platform::CodeLocation(instruction), faultCode);
}

}  // namespace

void EndRun(int32_t exitCode) { EndWith(exitCode, 0, 0); }

void RunError(int32_t number) { RunErrorAt(number, __builtin_return_address(0)); }

void RunErrorAt(int32_t number, const void* address) {
  EndWith(ExitCodeOf(number), platform::CodeLocation(address), 0);
}

int32_t FaultNumberOf(uint32_t faultCode) {
  for (const FaultRow& row : kFaultTable) {
    if (row.faultCode == faultCode) return row.number;
  }
  return kUnknownFault;
}

int32_t FormatRunErrorReport(int32_t number, uint32_t location, uint32_t faultCode, char* out) {
  constexpr int32_t limit = kReportCapacity;
  int32_t at = PutText(out, 0, limit, "Runtime error ");
  at = PutDecimal(out, at, limit, static_cast<uint32_t>(ExitCodeOf(number)));
  at = PutText(out, at, limit, " at ");
  at = PutHex(out, at, limit, location, 8);
  if (faultCode != 0) {
    at = PutText(out, at, limit, " (Exception ");
    at = PutHex(out, at, limit, faultCode, 8);
    at = PutText(out, at, limit, ")");
  }
  return PutText(out, at, limit, ".\r\n");
}

// Memory the standard library cannot get (the known areas, a list's tags)
// ends the run as the scan buffer that cannot be had does, with its report,
// in this one place rather than an exception through the program.
namespace {

[[noreturn]] void OnOutOfMemory() { RunErrorAt(kHeapOverflow, __builtin_return_address(0)); }

}  // namespace

void InvariantBroken() { RunErrorAt(kRangeCheck, __builtin_return_address(0)); }

void InstallFailureExit() {
  platform::InstallFaultHandler(OnFault);
  std::set_new_handler(OnOutOfMemory);
}

void SetStopRoutine(void (*routine)()) { gStopRoutine = routine; }

void SetEndRoutine(void (*routine)()) { gEndRoutine = routine; }

void SetStopNote(const char* note) { gStopNote = note; }
