// Temporary directories, string conversions and forked children for the unit tests.
#include "support/unit_support.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace unit {
namespace {

// Removes a file or a whole tree; directories are made accessible first, so
// that a test which took their permissions away still leaves nothing behind.
void RemoveTree(const std::string& path) {
  struct stat info;
  // lstat makes a symbolic link be removed itself, its target left alone. A path that does not
  // exist is passed over quietly.
  if (lstat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") RemoveTree(path + "/" + name);
    }
    closedir(d);
  }
  // Works only once the directory is empty; a failure here or above is not reported.
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp creates the directory and replaces the six X's in `pattern` itself, so the real name
  // is there only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

// The closing '/' is cut off because RemoveTree adds its own between names.
TempDir::~TempDir() { RemoveTree(path_.substr(0, path_.size() - 1)); }

void TempDir::Remove(const std::string& name) const { RemoveTree(PathOf(name)); }

// Replaces an existing file. Directories in `name` must exist already, or the open fails and this
// throws.
void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + PathOf(name));
}

// Gives "" for a missing file as well as an empty one; Exists tells them apart.
std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(const std::string& name) const {
  struct stat info;
  // With lstat, a symbolic link counts as existing even when its target is gone.
  return lstat(PathOf(name).c_str(), &info) == 0;
}

// Makes one level only, and throws when the name is already taken.
void TempDir::MakeDirectory(const std::string& name) const {
  if (mkdir(PathOf(name).c_str(), 0755) != 0) throw std::runtime_error("cannot make " + name);
}

void TempDir::SetMode(const std::string& name, unsigned mode) const {
  if (chmod(PathOf(name).c_str(), static_cast<mode_t>(mode)) != 0)
    throw std::runtime_error("cannot chmod " + name);
}

// All words are in place before the first pointer is taken, since adding more could move them. The
// argument "X" gives argc 2 and argv "quorviel", "X", null.
CommandLine::CommandLine(const std::vector<std::string>& arguments) : words_{"quorviel"} {
  words_.insert(words_.end(), arguments.begin(), arguments.end());
  for (std::string& word : words_) pointers_.push_back(word.data());
  pointers_.push_back(nullptr);
}

// A text of 300 bytes gives its first 255, without an error.
BoundedString Bounded(const std::string& text) {
  return TextOfBytes(reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int32_t>(text.size() > 255 ? 255 : text.size()));
}

std::string Plain(const BoundedString& s) {
  // The stored length sets the end, so zero bytes inside the text are kept.
  return std::string(reinterpret_cast<const char*>(s.chars), static_cast<size_t>(s.length));
}

bool ProcessHasOpen(pid_t pid, uint64_t device, uint64_t inode) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* d = opendir(fds.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    struct stat info;
    // stat follows each entry to the open file itself, so a file is matched by identity, even
    // after it was renamed or deleted.
    if (e->d_name[0] == '.' || stat((fds + e->d_name).c_str(), &info) != 0) continue;
    if (info.st_dev == device && info.st_ino == inode) found = true;
  }
  closedir(d);
  return found;
}

// A carriage return after "A" gives "A<0D>". A literal '<' stays as it is, so the result is for
// reading, not for converting back.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char cell[8];
      std::snprintf(cell, sizeof cell, "<%02X>", c);
      out += cell;
    }
  }
  return out;
}

ChildOutcome RunInChild(const std::function<void()>& body) {
  int errPipe[2];
  if (pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    close(errPipe[1]);
    body();
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or be flushed twice.
    _exit(0);
  }
  close(errPipe[1]);
  ChildOutcome outcome;
  char buffer[4096];
  ssize_t n;
  // The pipe is emptied before waitpid: a child with more output than the pipe holds would block,
  // and waiting for it first would never end.
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) outcome.standardError.append(buffer, static_cast<size_t>(n));
  }
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace unit
