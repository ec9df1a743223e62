// The end-to-end harness: a fresh program directory holding a copy of the
// real binary, in which a case writes its files, runs the program the way a
// sysop does and reads back every file, the console and the streams.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/unit_support.h"

namespace e2e {

struct RunOptions {
  bool terminal = true;           // run under a pseudo-terminal that is the controlling terminal
  std::string workingDirectory;   // empty: the program directory
  std::string standardInput;      // fed to the standard input, then closed
  std::function<void()> inChild;  // called in the child just before exec (limits, signals)
  int timeoutSeconds = 120;       // the run is killed after this long
  std::string program;            // empty: the copy's full path; otherwise the
                                  // path run (and argv[0]), from the working directory
};

struct RunResult {
  int exitCode = -1;   // the exit code, or -1 when a signal ended the process
  int signal = 0;      // the signal that ended the process, or 0
  bool timedOut = false;
  std::string console;     // what reached the terminal
  std::string standardOutput;
  std::string standardError;
};

// A temporary directory that holds a copy of the program.
class ProgramDir : public unit::TempDir {
 public:
  ProgramDir();

  /// Every file below the directory except the program itself, by relative
  /// name, with its bytes. Directories are listed with a trailing '/'.
  std::map<std::string, std::string> Files() const;

  /// Runs the program copy with `arguments` and waits for it to end.
  RunResult Run(const std::vector<std::string>& arguments, const RunOptions& options = {}) const;

  /// Starts the program copy and returns its process id without waiting;
  /// its streams go to /dev/null.
  int Start(const std::vector<std::string>& arguments, const RunOptions& options = {}) const;
};

/// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

/// Writes a whole file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

/// Empty when `actual` equals `expected`; otherwise a description of the
/// first difference, with the offset and the bytes around it in hex.
std::string DescribeDifference(const std::string& expected, const std::string& actual);

/// Like DescribeDifference, but in `expected` the text "HH:MM:SS.hh" stands
/// for any time stamp and "XXXXXXXX" for any eight upper-case hex digits.
std::string DescribePatternDifference(const std::string& expected, const std::string& actual);

}  // namespace e2e
