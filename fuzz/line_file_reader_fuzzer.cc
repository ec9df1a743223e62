// Fuzz target for the LineFile reader: arbitrary bytes are read line by
// line to the end, once from a disk file and once through a pipe that
// delivers them in loads of sizes taken from the input (so that a CR LF or
// a long line falls across buffer loads), and the lines must be those the
// line rules give: at most 255 bytes, never a CR or Ctrl-Z, and an end.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "lines/line_file.h"
#include "reference_rules.h"
#include "stop/io_error.h"

namespace {

// Writes `bytes` into the pipe in loads of the sizes in `loads` (used in
// turn), each load only once the pipe is empty again, so that every read of
// the reader receives exactly one load. Stops early when `done` is set.
void FeedPipe(int writeEnd, const std::string& bytes, const std::vector<size_t>& loads,
              const std::atomic<bool>& done) {
  size_t at = 0;
  for (size_t turn = 0; at < bytes.size() && !done; ++turn) {
    size_t load = loads.empty() ? 128 : loads[turn % loads.size()];
    if (load > bytes.size() - at) load = bytes.size() - at;
    if (write(writeEnd, bytes.data() + at, load) != static_cast<ssize_t>(load)) break;
    at += load;
    int waiting = 1;
    while (!done && ioctl(writeEnd, FIONREAD, &waiting) == 0 && waiting > 0) sched_yield();
  }
  close(writeEnd);
}

// Reads `f` to its end and checks every line against the rules.
void ReadAndCheck(LineFile& f, const std::string& bytes, const char* how) {
  if (PendingIoError != 0) fuzz::Fail("%s: OpenRead recorded %d", how, PendingIoError);
  std::vector<std::string> expected = reference::ReadLines(bytes);
  std::vector<std::string> got;
  while (!AtEnd(f)) {
    std::string line = fuzz::Str(ReadLine(f));
    if (line.find('\r') != std::string::npos || line.find('\x1A') != std::string::npos) {
      fuzz::Fail("%s: line %zu holds a CR or Ctrl-Z: %s", how, got.size() + 1,
                 fuzz::Shown(line).c_str());
    }
    got.push_back(line);
    // Every line but the last consumes at least one byte.
    if (got.size() > bytes.size() + 1) fuzz::Fail("%s: the reader does not reach the end", how);
  }
  // At the end, reading again yields empty lines and no error.
  for (int again = 0; again < 2; ++again) {
    std::string line = fuzz::Str(ReadLine(f));
    if (!line.empty() || !AtEnd(f))
      fuzz::Fail("%s: ReadLine past the end gave %s", how, fuzz::Shown(line).c_str());
  }
  if (PendingIoError != 0) fuzz::Fail("%s: reading recorded %d", how, PendingIoError);
  if (got != expected) {
    std::string report;
    for (size_t i = 0; i < got.size() || i < expected.size(); ++i) {
      std::string g = i < got.size() ? fuzz::Shown(got[i]) : "(none)";
      std::string e = i < expected.size() ? fuzz::Shown(expected[i]) : "(none)";
      if (g != e) {
        report = "line " + std::to_string(i + 1) + ": read " + g + ", the rules give " + e;
        break;
      }
    }
    fuzz::Fail("%s: %s; file %s", how, report.c_str(), fuzz::Shown(bytes).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);  // the pipe's reader may stop at a Ctrl-Z and close it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  std::vector<size_t> loads;
  for (int n = input.Byte() % 8; n > 0; --n) loads.push_back(1 + input.Byte() % 128);
  std::string bytes = input.Rest();

  // From a disk file.
  std::string path = fuzz::PrivateDirectory() + "LINES.TXT";
  fuzz::WriteWholeFile(path, bytes);
  LineFile file;
  SetName(file, fuzz::Bounded(path));
  OpenRead(file);
  ReadAndCheck(file, bytes, "disk file");
  Close(file);
  if (TakeIoError() != 0) fuzz::Fail("disk file: Close recorded an error");

  // Through a pipe, in the loads chosen.
  int ends[2];
  if (pipe(ends) != 0) fuzz::Fail("no pipe");
  std::atomic<bool> done{false};
  std::thread feeder(FeedPipe, ends[1], std::cref(bytes), std::cref(loads), std::cref(done));
  LineFile piped;
  SetName(piped, fuzz::Bounded("/proc/self/fd/" + std::to_string(ends[0])));
  OpenRead(piped);
  ReadAndCheck(piped, bytes, "pipe");
  done = true;
  Close(piped);
  close(ends[0]);
  feeder.join();
  if (TakeIoError() != 0) fuzz::Fail("pipe: Close recorded an error");
  return 0;
}
