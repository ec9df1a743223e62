// End-to-end tests of how the real program stops: a file operation that
// fails although the file was found, the files and console it leaves, the
// error location across runs, signals sent to a running program, and a scan
// buffer the system refuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";
const std::string kPacket = "NODE.PKT";

std::string Report(int number) { return "Runtime error " + std::to_string(number) + " at XXXXXXXX.\r\n"; }

// The report of a failed file operation and the line after it that names
// the file, the operation and the system's reason.
std::string Report(int number, const std::string& detail) {
  return Report(number) + "quorviel: " + detail + "\r\n";
}

std::string FaultReport(int number, const char* faultCode) {
  return "Runtime error " + std::to_string(number) + " at XXXXXXXX (Exception " + faultCode +
         ").\r\n";
}

// A type-2 packet as far as the scanner looks: a header, then per message
// the zero byte, "AREA:", the tag and CR that open its text.
std::string PacketWithAreas(int count) {
  std::string packet(58, '\0');
  for (int i = 1; i <= count; ++i) {
    packet += std::string("\0AREA:TAG", 9) + (i < 10 ? "0" : "") + std::to_string(i) +
              "\rSome text.\r";
  }
  return packet + std::string(2, '\0');
}

std::string ControlFile(const std::string& areaControl, const std::string& messageAreas) {
  return "AREACONTROL " + areaControl + "\r\nMESSAGEAREAS " + messageAreas +
         "\r\nECHO $NAME$ /mail/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS Z\r\n"
         "ADDRESS 2:100/1\r\n";
}

// A node whose run would add `areas` new areas to both setup files.
void WriteNode(const e2e::ProgramDir& program, int areas,
               const std::string& areaControl = "ECHOES.TXT",
               const std::string& messageAreas = "BOARDS.TXT") {
  program.Write("QUORVIEL.CTL", ControlFile(areaControl, messageAreas));
  program.Write("START.NUMBER", "12\r\n");
  program.Write("ECHOES.TXT", "; area control\r\n");
  program.Write("BOARDS.TXT", "; message areas\r\n");
  program.Write(kPacket, PacketWithAreas(areas));
}

// The eight hex digits of the location in a report, as a number; -1 when absent.
int64_t LocationIn(const std::string& report) {
  size_t at = report.find(" at ");
  if (at == std::string::npos || report.size() < at + 12) return -1;
  return std::strtoll(report.substr(at + 4, 8).c_str(), nullptr, 16);
}

// Signals that the tests' own parent may have set aside come back to their
// default, so that the program gets what a sysop's shell gives it.
void DefaultSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void SetLimit(int resource, rlim_t value) {
  struct rlimit limit;
  getrlimit(resource, &limit);
  limit.rlim_cur = value;
  setrlimit(resource, &limit);
}

// ---------------------------------------------------------------------------
// A file operation that fails on a file that is there.

struct FileFailureCase {
  const char* name;
  std::function<void(const e2e::ProgramDir&)> prepare;
  std::function<void()> inChild;
  int number;
  std::string detail;  // the line after the report; "@" stands for the program directory
};

// `detail` with "@" replaced by the program directory.
std::string InDirectory(std::string detail, const e2e::ProgramDir& program) {
  size_t at = detail.find('@');
  if (at != std::string::npos) detail.replace(at, 1, program.path());
  return detail;
}

void PrintTo(const FileFailureCase& c, std::ostream* out) { *out << c.name; }

class FileFailure : public testing::TestWithParam<FileFailureCase> {};

TEST_P(FileFailure, StopsWithTheReportOnStandardErrorAfterTheConsoleLines) {
  const FileFailureCase& c = GetParam();
  e2e::ProgramDir program;
  WriteNode(program, 3);
  c.prepare(program);
  const std::string startNumber = program.Read("START.NUMBER");
  e2e::RunOptions options;
  options.inChild = [&c] {
    DefaultSignals();
    if (c.inChild) c.inChild();
  };
  e2e::RunResult result = program.Run({kPacket}, options);
  ASSERT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitCode, c.number) << "exit code";
  EXPECT_EQ(e2e::DescribePatternDifference(Report(c.number, InDirectory(c.detail, program)),
                                           result.standardError),
            "")
      << "standard error";
  EXPECT_EQ(result.standardOutput, "") << "the report must not reach the standard output";
  EXPECT_EQ(e2e::DescribeDifference(kBanner, result.console), "")
      << "the console keeps the lines written before the stop and gets nothing else";
  EXPECT_EQ(program.Read("START.NUMBER"), startNumber) << "a stopped run keeps START.NUMBER";
}

void MakeReadOnly(const e2e::ProgramDir& program, const std::string& name) {
  chmod(program.PathOf(name).c_str(), 0444);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailure,
    testing::Values(
        FileFailureCase{"ReadOnlyMessageAreaFileIsAccessDenied",
                        [](const e2e::ProgramDir& p) { MakeReadOnly(p, "BOARDS.TXT"); }, {}, 5,
                        "BOARDS.TXT: opening for appending: Permission denied"},
        FileFailureCase{"SetupFileInMissingDirectoryIsPathNotFound",
                        [](const e2e::ProgramDir& p) {
                          p.Write("QUORVIEL.CTL", ControlFile("ECHOES.TXT", "GONE/BOARDS.TXT"));
                        },
                        {}, 3, "GONE/BOARDS.TXT: creating: No such file or directory"},
        FileFailureCase{"TooManyOpenFilesAtTheControlFile",
                        [](const e2e::ProgramDir&) {},
                        [] {
                          // Only the standard streams and the terminal fit.
                          close_range(3, ~0u, 0);
                          SetLimit(RLIMIT_NOFILE, 4);
                        },
                        4, "@QUORVIEL.CTL: opening for reading: Too many open files"},
        FileFailureCase{"PacketThatIsASocketCannotBeOpened",
                        [](const e2e::ProgramDir& p) {
                          p.Remove(kPacket);
                          int s = socket(AF_UNIX, SOCK_STREAM, 0);
                          struct sockaddr_un address = {};
                          address.sun_family = AF_UNIX;
                          std::strncpy(address.sun_path, p.PathOf(kPacket).c_str(),
                                       sizeof address.sun_path - 1);
                          bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
                          close(s);
                        },
                        {}, 6, "NODE.PKT: opening for reading: No such device or address"},
        FileFailureCase{"DiskFullOnTheAreaControlFile",
                        [](const e2e::ProgramDir& p) {
                          p.Write("QUORVIEL.CTL", ControlFile("/dev/full", "BOARDS.TXT"));
                        },
                        {}, 144, "/dev/full: writing: No space left on device"}),
    [](const testing::TestParamInfo<FileFailureCase>& info) { return std::string(info.param.name); });

TEST(FailureExit, ReportStaysOnStandardErrorWhenConsoleGoesToStandardOutput) {
  e2e::ProgramDir program;
  WriteNode(program, 3);
  MakeReadOnly(program, "BOARDS.TXT");
  e2e::RunOptions options;
  options.terminal = false;  // no controlling terminal: console text goes to standard output
  e2e::RunResult result = program.Run({kPacket}, options);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(e2e::DescribeDifference(kBanner, result.standardOutput), "") << "standard output";
  EXPECT_EQ(e2e::DescribePatternDifference(
                Report(5, "BOARDS.TXT: opening for appending: Permission denied"),
                result.standardError),
            "")
      << "standard error";
}

TEST(FailureExit, ConsoleOnABrokenPipeStopsWithItsCodeAndReport) {
  e2e::ProgramDir program;
  WriteNode(program, 3);
  e2e::RunOptions options;
  options.terminal = false;
  options.inChild = [] {
    DefaultSignals();
    int ends[2];
    if (pipe(ends) != 0) _exit(125);
    close(ends[0]);  // nobody reads what the console writes
    dup2(ends[1], 1);
    close(ends[1]);
  };
  e2e::RunResult result = program.Run({kPacket}, options);
  ASSERT_EQ(result.signal, 0) << "a write to a closed pipe must not end the run by SIGPIPE";
  EXPECT_EQ(result.exitCode, 32);
  EXPECT_EQ(e2e::DescribePatternDifference(Report(32, "standard output: writing: Broken pipe"),
                                           result.standardError),
            "");
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP")) << "the run stops at its first console line";
}

// ---------------------------------------------------------------------------
// Files open at the stop.

TEST(FailureExit, AFailedRunTakesItsEntriesBackAndTheNextRunWritesThemOnce) {
  constexpr int kAreas = 30;
  e2e::ProgramDir complete;
  WriteNode(complete, kAreas);
  ASSERT_EQ(complete.Run({kPacket}).exitCode, 0) << "the same node without a limit";
  const std::string completeEchoes = complete.Read("ECHOES.TXT");
  const std::string completeBoards = complete.Read("BOARDS.TXT");
  const std::string oldEchoes = "; area control\r\n";

  // The area-control file starts large, so that the file-size limit stops its
  // writing in the middle of the new entries.
  e2e::ProgramDir program;
  WriteNode(program, kAreas);
  std::string echoes;
  while (echoes.size() < 4000) echoes += "; an area-control line of the node\r\n";
  program.Write("ECHOES.TXT", echoes);
  const std::string boardsBefore = program.Read("BOARDS.TXT");
  e2e::RunOptions options;
  const rlim_t limit = echoes.size() + 2 * 128 + 5;
  options.inChild = [limit] {
    DefaultSignals();
    SetLimit(RLIMIT_FSIZE, limit);
  };
  e2e::RunResult result = program.Run({kPacket}, options);
  ASSERT_EQ(result.signal, 0) << "the file-size limit must not end the run by SIGXFSZ";
  ASSERT_EQ(result.exitCode, 101) << "the area-control file took fewer bytes than written";
  EXPECT_EQ(e2e::DescribePatternDifference(Report(101, "ECHOES.TXT: writing: fewer bytes written than given"),
                                           result.standardError),
            "");
  EXPECT_EQ(e2e::DescribeDifference(echoes, program.Read("ECHOES.TXT")), "")
      << "the failed run takes its partial area-control entries back";
  EXPECT_EQ(e2e::DescribeDifference(boardsBefore, program.Read("BOARDS.TXT")), "")
      << "and its message-area entries";
  EXPECT_FALSE(program.Exists("QUORVIEL.JNL")) << "a run that took itself back removes its record";
  EXPECT_TRUE(program.Exists("QUORVIEL.TMP")) << "the list is kept for the next run";
  EXPECT_EQ(program.Read("START.NUMBER"), "12\r\n");

  e2e::RunResult next = program.Run({kPacket});
  ASSERT_EQ(next.exitCode, 0) << next.standardError;
  EXPECT_EQ(e2e::DescribeDifference(echoes + completeEchoes.substr(oldEchoes.size()),
                                    program.Read("ECHOES.TXT")),
            "")
      << "every area once after the next run";
  EXPECT_EQ(e2e::DescribeDifference(completeBoards, program.Read("BOARDS.TXT")), "");
  EXPECT_EQ(program.Read("START.NUMBER"), complete.Read("START.NUMBER"));
}

// ---------------------------------------------------------------------------
// The location.

TEST(FailureExit, LocationIsTheSameForOneCallSiteWhereverTheProgramIsLoaded) {
  auto locationOf = [](const char* readOnly) {
    e2e::ProgramDir program;
    WriteNode(program, 3);
    MakeReadOnly(program, readOnly);
    e2e::RunResult result = program.Run({kPacket});
    EXPECT_EQ(result.exitCode, 5) << readOnly;
    return LocationIn(result.standardError);
  };
  const int64_t first = locationOf("START.NUMBER");
  const int64_t again = locationOf("START.NUMBER");
  const int64_t other = locationOf("BOARDS.TXT");
  struct stat binary;
  ASSERT_EQ(stat(QUORVIEL_BINARY, &binary), 0);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, binary.st_size) << "the location is an offset into the program's image";
  EXPECT_EQ(first, again) << "the same call site in two runs, loaded at different addresses";
  EXPECT_NE(first, other) << "a check at another place names another location";
}

// ---------------------------------------------------------------------------
// A run held at its control file: QUORVIEL.CTL is a FIFO that this process
// keeps open for reading and writing, so that the program's first read of it
// waits. By then the program has checked the packet's existence and
// installed its fault handler.

class HeldRun {
 public:
  struct End {
    int exitCode = -1;
    int signal = 0;
    std::string standardError;
  };

  HeldRun(const e2e::ProgramDir& program, std::function<void()> inChild = {})
      : errorPath_(program.PathOf("STDERR.OUT")) {
    const std::string fifo = program.PathOf("QUORVIEL.CTL");
    program.Remove("QUORVIEL.CTL");
    if (mkfifo(fifo.c_str(), 0644) != 0) return;
    fifo_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info;
    if (fifo_ < 0 || fstat(fifo_, &info) != 0) return;
    fifoDevice_ = info.st_dev;
    fifoInode_ = info.st_ino;
    if (stat(program.PathOf("quorviel").c_str(), &info) != 0) return;
    programDevice_ = info.st_dev;
    programInode_ = info.st_ino;
    e2e::RunOptions options;
    const std::string errorPath = errorPath_;
    options.inChild = [errorPath, inChild] {
      DefaultSignals();
      SetLimit(RLIMIT_CORE, 0);
      int fd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      close(fd);
      if (inChild) inChild();
    };
    pid_ = program.Start({kPacket}, options);
  }

  ~HeldRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fifo_ >= 0) close(fifo_);
  }

  int pid() const { return pid_; }

  /// True once the program has the control file open; false when it ended first.
  bool WaitUntilHeld() {
    for (int attempt = 0; attempt < 12000 && pid_ > 0; ++attempt) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
      }
      if (HoldsFifo()) return true;
      usleep(5000);
    }
    return false;
  }

  /// Gives the program its control file and lets it read on to the end of it.
  void Release(const std::string& controlText) {
    ssize_t ignored = write(fifo_, controlText.data(), controlText.size());
    (void)ignored;
    close(fifo_);
    fifo_ = -1;
  }

  End Wait() {
    if (!reaped_) waitpid(pid_, &status_, 0);
    reaped_ = true;
    End end;
    if (WIFEXITED(status_)) end.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) end.signal = WTERMSIG(status_);
    end.standardError = e2e::ReadFileBytes(errorPath_);
    return end;
  }

 private:
  // The forked child holds this process's end of the FIFO until its exec,
  // so the FIFO counts only once the process runs the program.
  bool HoldsFifo() const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    struct stat running;
    if (stat((proc + "/exe").c_str(), &running) != 0 || running.st_dev != programDevice_ ||
        running.st_ino != programInode_)
      return false;
    return unit::ProcessHasOpen(pid_, fifoDevice_, fifoInode_);
  }

  std::string errorPath_;
  int fifo_ = -1;
  dev_t fifoDevice_ = 0;
  ino_t fifoInode_ = 0;
  dev_t programDevice_ = 0;
  ino_t programInode_ = 0;
  int pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

TEST(FailureExit, PacketGoneAfterItsExistenceCheckIsFileNotFound) {
  e2e::ProgramDir program;
  WriteNode(program, 3);
  HeldRun run(program);
  ASSERT_TRUE(run.WaitUntilHeld()) << "the program did not reach its control file";
  program.Remove(kPacket);
  run.Release(ControlFile("ECHOES.TXT", "BOARDS.TXT"));
  HeldRun::End end = run.Wait();
  EXPECT_EQ(end.exitCode, 2);
  EXPECT_EQ(e2e::DescribePatternDifference(
                Report(2, "NODE.PKT: opening for reading: No such file or directory"),
                end.standardError),
            "");
}

struct SignalCase {
  const char* name;
  int signal;
  int number;             // the run-time error, or 0 when the signal's default action ends the run
  const char* faultCode;  // in the report
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalFromOutside : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalFromOutside, EndsTheRunningProgramAsTheFaultTableSays) {
  const SignalCase& c = GetParam();
  e2e::ProgramDir program;
  WriteNode(program, 3);
  HeldRun run(program);
  ASSERT_TRUE(run.WaitUntilHeld()) << "the program did not reach its control file";
  ASSERT_EQ(kill(run.pid(), c.signal), 0);
  HeldRun::End end = run.Wait();
  if (c.number == 0) {
    EXPECT_EQ(end.signal, c.signal) << "the system's default action must end the process";
    EXPECT_EQ(end.standardError, "") << "no report for a signal the program leaves alone";
  } else {
    ASSERT_EQ(end.signal, 0) << "the fault handler must end the run";
    EXPECT_EQ(end.exitCode, c.number);
    EXPECT_EQ(e2e::DescribePatternDifference(FaultReport(c.number, c.faultCode), end.standardError),
              "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalFromOutside,
    testing::Values(SignalCase{"SegmentationViolationIsAccessViolation", SIGSEGV, 216, "C0000005"},
                    SignalCase{"BusErrorIsAccessViolation", SIGBUS, 216, "C0000005"},
                    SignalCase{"FloatingPointSignalOfNoKindHasNoRow", SIGFPE, 217, "E0000008"},
                    SignalCase{"InterruptHasNoReport", SIGINT, 0, ""},
                    SignalCase{"TerminateHasNoReport", SIGTERM, 0, ""},
                    SignalCase{"HangUpHasNoReport", SIGHUP, 0, ""},
                    SignalCase{"QuitHasNoReport", SIGQUIT, 0, ""}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The scan buffer.

int64_t DataSegmentBytesOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0) return std::strtoll(line.c_str() + 7, nullptr, 10) * 1024;
  }
  return -1;
}

TEST(FailureExit, ScanBufferRefusedBySystemIs203) {
  e2e::ProgramDir program;
  WriteNode(program, 3);
  // The program's data segments just before the scan: measured on a run held
  // at its control file, which is read right before the packet is opened.
  int64_t used;
  {
    HeldRun run(program);
    ASSERT_TRUE(run.WaitUntilHeld()) << "the program did not reach its control file";
    used = DataSegmentBytesOf(run.pid());
  }
  ASSERT_GT(used, 0) << "no VmData for the held run";
  program.Remove("QUORVIEL.CTL");
  program.Write("QUORVIEL.CTL", ControlFile("ECHOES.TXT", "BOARDS.TXT"));
  // Room for a quarter of the 512 KiB buffer beyond what the run already uses.
  e2e::RunOptions options;
  const rlim_t limit = static_cast<rlim_t>(used + 128 * 1024);
  options.inChild = [limit] {
    DefaultSignals();
    SetLimit(RLIMIT_DATA, limit);
  };
  e2e::RunResult result = program.Run({kPacket}, options);
  ASSERT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 203);
  EXPECT_EQ(e2e::DescribePatternDifference(Report(203), result.standardError), "");
  EXPECT_EQ(e2e::DescribeDifference(kBanner, result.console), "");
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP")) << "no tag was read";
}

}  // namespace
