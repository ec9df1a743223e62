// Tests of the run-time error report, the number tables, and of the stop
// itself: real faults and failed checks in forked children, with the real
// fault handler installed, each child's exit status and error writes read back.
#include "platform/run_codes.h"
#include "stop/failure_exit.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "stop/io_error.h"
#include "support/program_dir.h"
#include "text/bounded_string.h"

namespace {

// ---------------------------------------------------------------------------
// The report line.

struct ReportCase {
  const char* name;
  int32_t number;
  uint32_t location;
  uint32_t faultCode;
  const char* expected;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class RunErrorReport : public testing::TestWithParam<ReportCase> {};

TEST_P(RunErrorReport, IsTheExactLine) {
  const ReportCase& c = GetParam();
  char out[64];
  int32_t length = FormatRunErrorReport(c.number, c.location, c.faultCode, out);
  std::string actual(out, static_cast<size_t>(length));
  EXPECT_EQ(e2e::DescribeDifference(c.expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RunErrorReport,
    testing::Values(
        ReportCase{"FileNotFoundOneDigitAtLowestLocation", 2, 0x00000001u, 0,
                   "Runtime error 2 at 00000001.\r\n"},
        ReportCase{"PathNotFoundAtHighestLocation", 3, 0xFFFFFFFFu, 0,
                   "Runtime error 3 at FFFFFFFF.\r\n"},
        ReportCase{"AccessDeniedUpperCaseHexWithLeadingZeros", 5, 0x000ABCDEu, 0,
                   "Runtime error 5 at 000ABCDE.\r\n"},
        ReportCase{"ShortWrite", 101, 0x00012345u, 0, "Runtime error 101 at 00012345.\r\n"},
        ReportCase{"NeverSetName", 102, 0x10u, 0, "Runtime error 102 at 00000010.\r\n"},
        ReportCase{"CloseWhenNotOpen", 103, 0x10u, 0, "Runtime error 103 at 00000010.\r\n"},
        ReportCase{"ReadWhenNotReading", 104, 0x10u, 0, "Runtime error 104 at 00000010.\r\n"},
        ReportCase{"WriteWhenNotWriting", 105, 0x10u, 0, "Runtime error 105 at 00000010.\r\n"},
        ReportCase{"DiskFullFromItsPendingCode", ExitCodeOf(-112), 0x2000u, 0,
                   "Runtime error 144 at 00002000.\r\n"},
        ReportCase{"IntegerDivideNamesItsFaultCode", 200, 0x1234u, 0xC000009Bu,
                   "Runtime error 200 at 00001234 (Exception C000009B).\r\n"},
        ReportCase{"AccessViolationIsTheLongestLine", 216, 0xFFFFFFFFu, 0xC0000005u,
                   "Runtime error 216 at FFFFFFFF (Exception C0000005).\r\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(RunErrorReportLength, LongestLineIs53Bytes) {
  char out[64];
  EXPECT_EQ(FormatRunErrorReport(255, 0xFFFFFFFFu, 0xFFFFFFFFu, out), 53)
      << "a 3-digit number with a fault code must give the 53-byte line";
}

// ---------------------------------------------------------------------------
// Pending codes to run-time error numbers, and fault codes to numbers.

// ---------------------------------------------------------------------------
// Children that stop.

constexpr int kBodyReturned = 99;

struct ChildEnd {
  int exitCode = -1;  // -1 when a signal ended the child
  int signal = 0;
  bool coreDumped = false;
  std::vector<std::string> errorWrites;  // every write the child made to descriptor 2

  std::string Describe() const {
    std::ostringstream s;
    s << "exit " << exitCode << ", signal " << signal << ", writes to descriptor 2:";
    for (const std::string& w : errorWrites) s << " [" << w << "]";
    return s.str();
  }
};

// Runs `body` in a forked child whose descriptor 2 is a sequenced-packet
// socket, so that each write of the child arrives as one message.
ChildEnd RunInChild(void (*body)()) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(sockets[1], 2);
    body();
    _exit(kBodyReturned);
  }
  close(sockets[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildEnd end;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.coreDumped = WCOREDUMP(status);
  }
  char message[4096];
  for (;;) {
    ssize_t n = recv(sockets[0], message, sizeof message, MSG_DONTWAIT);
    if (n <= 0) break;
    end.errorWrites.emplace_back(message, static_cast<size_t>(n));
  }
  close(sockets[0]);
  return end;
}

uint32_t LocationOf(uintptr_t codeAddress) {
  return platform::CodeLocation(reinterpret_cast<const void*>(codeAddress));
}

// The location in a report "Runtime error N at XXXXXXXX...", or 0.
uint32_t ReportedLocation(const std::string& report) {
  size_t at = report.find(" at ");
  if (at == std::string::npos || report.size() < at + 12) return 0;
  return static_cast<uint32_t>(std::strtoul(report.substr(at + 4, 8).c_str(), nullptr, 16));
}

// True when `location` lies in the first bytes of the function at `function`.
bool IsInside(uint32_t location, uintptr_t function) {
  return location - LocationOf(function) < 512u;
}

// The faults, each in a function of its own so that its location can be checked.

[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

volatile int gDivisor = 0;
volatile int gQuotient = 0;

[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void DivideByZero() {
  gQuotient = 7 / gDivisor;
}

[[gnu::noinline]] void ExecuteIllegalInstruction() { __builtin_trap(); }

[[gnu::noinline]] void ReadPastMappedFile() {
  char path[] = "/tmp/quorviel-bus-XXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  // A mapping of an empty file: its first page lies past the file's end.
  volatile char* page = static_cast<volatile char*>(
      mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  gQuotient = page[0];
}

volatile double gFloatDivisor = 0.0;
volatile double gFloatResult = 0.0;

void Trap(int exceptions) {
  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(exceptions);
}

[[gnu::noinline]] void FloatDivideByZero() {
  Trap(FE_DIVBYZERO);
  gFloatResult = 1.0 / gFloatDivisor;
}

[[gnu::noinline]] void FloatOverflow() {
  Trap(FE_OVERFLOW);
  volatile double big = 1e308;
  gFloatResult = big * big;
}

[[gnu::noinline]] void FloatUnderflow() {
  Trap(FE_UNDERFLOW);
  volatile double tiny = 1e-308;
  gFloatResult = tiny * tiny;
}

[[gnu::noinline]] void FloatInvalid() {
  Trap(FE_INVALID);
  gFloatResult = gFloatDivisor / gFloatDivisor;
}

[[gnu::noinline]] void FloatInexact() {
  Trap(FE_INEXACT);
  volatile double three = 3.0;
  gFloatResult = 1.0 / three;
}

volatile int gStopDepth = -1;

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == gStopDepth) return 0;
  return Recurse(depth + 1) + frame[0];
}

// A small stack limit keeps the overflow quick and independent of the limit
// the tests were started with (which may be none).
void OverflowStack() {
  struct rlimit limit;
  getrlimit(RLIMIT_STACK, &limit);
  rlim_t wanted = rlim_t{1} << 20;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_STACK, &limit);
  InstallFailureExit();
  gQuotient = Recurse(0);
}

template <void (*Fault)()>
void InstalledThen() {
  InstallFailureExit();
  Fault();
}

struct FaultCase {
  const char* name;
  void (*body)();
  uintptr_t faultingFunction;
  int number;
  const char* exception;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ProcessorFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ProcessorFault, EndsTheRunWithItsNumberAndFaultCode) {
  const FaultCase& c = GetParam();
  ChildEnd end = RunInChild(c.body);
  ASSERT_EQ(end.signal, 0) << "the fault must not end the process by its signal; "
                           << end.Describe();
  EXPECT_FALSE(end.coreDumped) << end.Describe();
  ASSERT_EQ(end.exitCode, c.number) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << "the report must be one write; " << end.Describe();
  const std::string expected = "Runtime error " + std::to_string(c.number) +
                               " at XXXXXXXX (Exception " + c.exception + ").\r\n";
  EXPECT_EQ(e2e::DescribePatternDifference(expected, end.errorWrites[0]), "");
  EXPECT_TRUE(IsInside(ReportedLocation(end.errorWrites[0]), c.faultingFunction))
      << "the location must be the faulting instruction, relative to the program's load "
         "address; report "
      << end.errorWrites[0] << " function at " << std::hex << LocationOf(c.faultingFunction);
}

uintptr_t Address(void (*f)()) { return reinterpret_cast<uintptr_t>(f); }

INSTANTIATE_TEST_SUITE_P(
    Signals, ProcessorFault,
    testing::Values(
        FaultCase{"NullPointerWriteIsAccessViolation", InstalledThen<WriteThroughNull>,
                  Address(WriteThroughNull), 216, "C0000005"},
        FaultCase{"ReadPastMappedFileEndIsAccessViolation", InstalledThen<ReadPastMappedFile>,
                  Address(ReadPastMappedFile), 216, "C0000005"},
        FaultCase{"IntegerDivideByZero", InstalledThen<DivideByZero>, Address(DivideByZero), 200,
                  "C000009B"},
        FaultCase{"FloatDivideByZero", InstalledThen<FloatDivideByZero>,
                  Address(FloatDivideByZero), 200, "C0000095"},
        FaultCase{"FloatOverflow", InstalledThen<FloatOverflow>, Address(FloatOverflow), 205,
                  "C0000098"},
        FaultCase{"FloatUnderflow", InstalledThen<FloatUnderflow>, Address(FloatUnderflow), 206,
                  "C000009A"},
        FaultCase{"FloatInvalid", InstalledThen<FloatInvalid>, Address(FloatInvalid), 207,
                  "C0000097"},
        FaultCase{"FloatInexact", InstalledThen<FloatInexact>, Address(FloatInexact), 208,
                  "C0000096"},
        FaultCase{"IllegalInstructionHasNoRow", InstalledThen<ExecuteIllegalInstruction>,
                  Address(ExecuteIllegalInstruction), 217, "C000001C"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(StackOverflow, EndsTheRunWith202AndNoCoreDump) {
  ChildEnd end = RunInChild(OverflowStack);
  ASSERT_EQ(end.signal, 0) << "running out of stack must not end the process by SIGSEGV; "
                           << end.Describe();
  EXPECT_FALSE(end.coreDumped);
  ASSERT_EQ(end.exitCode, 202) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << end.Describe();
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 202 at XXXXXXXX (Exception 80000001).\r\n",
                                           end.errorWrites[0]),
            "");
}

// Signals that another process sends, or that have no fault of their own:
// a fault signal sent is no processor fault and has no row (217, its code
// naming the signal), and a request to end keeps its own action, with no
// report, as the fault table's requests to end are not handled.
template <int Signal>
void InstalledThenSent() {
  InstallFailureExit();
  raise(Signal);
}

struct SentCase {
  const char* name;
  void (*body)();
  int signal;             // the signal that ends the child, 0 for an exit
  int number;             // the exit code when it exits
  const char* exception;  // the fault code the report names
};

void PrintTo(const SentCase& c, std::ostream* out) { *out << c.name; }

class SentSignal : public testing::TestWithParam<SentCase> {};

TEST_P(SentSignal, EndsAsTheFaultTableSays) {
  const SentCase& c = GetParam();
  ChildEnd end = RunInChild(c.body);
  ASSERT_EQ(end.signal, c.signal) << end.Describe();
  if (c.signal != 0) {
    EXPECT_TRUE(end.errorWrites.empty()) << "a request to end writes no report; " << end.Describe();
    return;
  }
  ASSERT_EQ(end.exitCode, c.number) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << end.Describe();
  const std::string expected = "Runtime error " + std::to_string(c.number) +
                               " at XXXXXXXX (Exception " + c.exception + ").\r\n";
  EXPECT_EQ(e2e::DescribePatternDifference(expected, end.errorWrites[0]), "");
}

INSTANTIATE_TEST_SUITE_P(
    Raised, SentSignal,
    testing::Values(
        SentCase{"BadSystemCallHasNoRow", InstalledThenSent<SIGSYS>, 0, 217, "E000001F"},
        SentCase{"SentFloatingPointSignalIsNoFault", InstalledThenSent<SIGFPE>, 0, 217, "E0000008"},
        SentCase{"TerminationKeepsItsOwnAction", InstalledThenSent<SIGTERM>, SIGTERM, 0, ""},
        SentCase{"InterruptKeepsItsOwnAction", InstalledThenSent<SIGINT>, SIGINT, 0, ""}),
    [](const testing::TestParamInfo<SentCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failed checks: the location is the return address into the check's caller.

// The empty asm after the check keeps it from being the caller's last call,
// which the compiler could turn into a jump.
[[gnu::noinline]] void CheckHere() {
  IoCheck();
  asm volatile("");
}

// Unlike CheckHere in its body, so that the two are not folded into one.
[[gnu::noinline]] void CheckThere() {
  gQuotient = 1;
  IoCheck();
  gQuotient = 2;
}

void PendingAccessDeniedCheckedHere() {
  PendingIoError = 5;
  CheckHere();
}

void PendingAccessDeniedCheckedThere() {
  PendingIoError = 5;
  CheckThere();
}

void PendingDiskFullCheckedHere() {
  PendingIoError = -112;
  CheckHere();
}

void NothingPendingCheckedHere() {
  PendingIoError = 0;
  CheckHere();
}

[[gnu::noinline]] void OutOfMemoryHere() {
  RunError(203);
  asm volatile("");
}

TEST(IoCheck, StopsWithTheNumberAtTheCallSiteOfTheCheck) {
  ChildEnd end = RunInChild(PendingAccessDeniedCheckedHere);
  ASSERT_EQ(end.exitCode, 5) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << "the report must be one write; " << end.Describe();
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 5 at XXXXXXXX.\r\n", end.errorWrites[0]),
            "");
  EXPECT_TRUE(IsInside(ReportedLocation(end.errorWrites[0]), Address(CheckHere)))
      << "the location must lie in the function that called IoCheck; report "
      << end.errorWrites[0] << " function at " << std::hex << LocationOf(Address(CheckHere));
}

TEST(IoCheck, SameCallSiteSameLocationOtherCallSiteOther) {
  ChildEnd first = RunInChild(PendingAccessDeniedCheckedHere);
  ChildEnd again = RunInChild(PendingDiskFullCheckedHere);
  ChildEnd other = RunInChild(PendingAccessDeniedCheckedThere);
  ASSERT_EQ(first.errorWrites.size(), 1u) << first.Describe();
  ASSERT_EQ(again.errorWrites.size(), 1u) << again.Describe();
  ASSERT_EQ(other.errorWrites.size(), 1u) << other.Describe();
  EXPECT_EQ(again.exitCode, 144) << "a pending -112 must stop as 144; " << again.Describe();
  EXPECT_EQ(ReportedLocation(first.errorWrites[0]), ReportedLocation(again.errorWrites[0]))
      << "one call site must always give one location";
  EXPECT_NE(ReportedLocation(first.errorWrites[0]), ReportedLocation(other.errorWrites[0]))
      << "two call sites must give two locations";
}

TEST(IoCheck, ReturnsWhenNothingIsPending) {
  ChildEnd end = RunInChild(NothingPendingCheckedHere);
  EXPECT_EQ(end.exitCode, kBodyReturned) << end.Describe();
  EXPECT_TRUE(end.errorWrites.empty()) << end.Describe();
}

// An operation's result checked at once: its code, or one still pending
// from before, ends the run at the call of the check, with the detail line
// of the code the call recorded.
// The name is made outside the checking function, which stays small in
// every build, so that its call of the check lies near its start.
const BoundedString kCheckedName = unit::Bounded("/node/AREAS.CTL");

[[gnu::noinline]] void CheckResultHere(int32_t code) {
  CheckIoResult(code, kCheckedName, "closing");
  asm volatile("");
}

void AccessDeniedResult() { CheckResultHere(5); }

void EarlierDiskFullThenSuccess() {
  PendingIoError = -112;
  CheckResultHere(0);
}

void SuccessWithNothingPending() { CheckResultHere(0); }

TEST(CheckIoResult, StopsAtItsCallWithTheCodeOfTheResultOrTheOnePending) {
  const struct {
    const char* name;
    void (*body)();
    int exitCode;
    const char* detailStart;  // nullptr: no detail line
  } kRows[] = {
      {"a failed result", AccessDeniedResult, 5, "quorviel: /node/AREAS.CTL: closing: "},
      {"a success after an earlier failure", EarlierDiskFullThenSuccess, 144, nullptr},
      {"a success with nothing pending", SuccessWithNothingPending, kBodyReturned, nullptr},
  };
  for (const auto& row : kRows) {
    ChildEnd end = RunInChild(row.body);
    EXPECT_EQ(end.exitCode, row.exitCode) << row.name << ": " << end.Describe();
    if (row.exitCode == kBodyReturned) {
      EXPECT_TRUE(end.errorWrites.empty()) << row.name << ": " << end.Describe();
      continue;
    }
    ASSERT_EQ(end.errorWrites.size(), row.detailStart != nullptr ? 2u : 1u)
        << row.name << ": " << end.Describe();
    EXPECT_TRUE(IsInside(ReportedLocation(end.errorWrites[0]), reinterpret_cast<uintptr_t>(&CheckResultHere)))
        << row.name << ": the location must lie in the caller of CheckIoResult; "
        << end.errorWrites[0];
    if (row.detailStart != nullptr) {
      EXPECT_EQ(end.errorWrites[1].rfind(row.detailStart, 0), 0u) << row.name << ": " << end.Describe();
    }
  }
}

TEST(RunError, NamesTheCallerOfTheStop) {
  ChildEnd end = RunInChild(OutOfMemoryHere);
  ASSERT_EQ(end.exitCode, 203) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << end.Describe();
  EXPECT_TRUE(IsInside(ReportedLocation(end.errorWrites[0]), Address(OutOfMemoryHere)))
      << end.errorWrites[0];
}

void EndRunWithOne() { EndRun(1); }

TEST(EndRun, EndsWithTheCodeAndNoReport) {
  ChildEnd end = RunInChild(EndRunWithOne);
  EXPECT_EQ(end.exitCode, 1) << end.Describe();
  EXPECT_TRUE(end.errorWrites.empty()) << "an ordinary end writes no report; " << end.Describe();
}

// A string whose length lies outside 0..255 can only come from a fault of
// the program; turned into a file name it would name a wrong file. The
// string layer's check ends the run with the stop's run-time error 201.
void NameOfABrokenString() {
  InstallFailureExit();
  BoundedString broken;
  broken.length = kStringCapacity + 1;
  char name[kStringCapacity + 1];
  ToSystemName(broken, name);
}

TEST(Require, ABrokenInvariantEndsTheRunWith201InEveryBuild) {
  ChildEnd end = RunInChild(NameOfABrokenString);
  ASSERT_EQ(end.exitCode, 201) << end.Describe();
  ASSERT_EQ(end.errorWrites.size(), 1u) << end.Describe();
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 201 at XXXXXXXX.\r\n", end.errorWrites[0]),
            "");
}

}  // namespace
