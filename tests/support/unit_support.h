// Helpers for the unit tests: temporary directories, conversions between
// BoundedString and std::string, and running code in a forked child whose
// exit code and error stream are looked at afterwards, and what a running
// process holds open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/bounded_string.h"

namespace unit {

/// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "quorviel-unit");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory, ending with '/'.
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + name; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  void SetMode(const std::string& name, unsigned mode) const;
  /// Removes the file, or the directory with everything in it.
  void Remove(const std::string& name) const;

 private:
  std::string path_;
};

/// The bytes of `text` as a BoundedString (cut at 255).
BoundedString Bounded(const std::string& text);

/// The characters of `s` as a std::string.
std::string Plain(const BoundedString& s);

/// True when the process `pid` has the file of device `device` and inode
/// `inode` open (by its /proc/PID/fd entries).
bool ProcessHasOpen(pid_t pid, uint64_t device, uint64_t inode);

/// `bytes` for a failure message: printable ASCII as it is, every other
/// byte as <HH>.
std::string Printable(const std::string& bytes);

/// A command line of the program "quorviel" and `arguments`, as main gets
/// it: `argc` words in `argv`, then a null pointer.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& arguments);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

struct ChildOutcome {
  int exitCode = -1;  // -1 when a signal ended the child
  int signal = 0;
  std::string standardError;
};

/// Runs `body` in a forked child whose standard error goes to a pipe; the
/// child exits with 0 when `body` returns. Waits for it and reports.
ChildOutcome RunInChild(const std::function<void()>& body);

}  // namespace unit
