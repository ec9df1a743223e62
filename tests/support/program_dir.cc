// The end-to-end harness: program directories, runs under a pseudo-terminal
// and byte comparisons with readable differences.
#include "support/program_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {


// Walks depth first and keys each entry by its path below `root`, so a file A in directory SUB
// gives "SUB/" with no bytes and "SUB/A" with its content. `relative` is empty or ends with '/',
// and `root` must end with '/' too. A directory that cannot be opened is still listed by its
// parent's pass, just without entries.
void ListTree(const std::string& root, const std::string& relative,
              std::map<std::string, std::string>& out) {
  DIR* d = opendir((root + relative).c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative + name;
    // The program, and the run lock's file, which every run that locks
    // leaves empty (its own tests look at it).
    if (relative.empty() && (name == "quorviel" || name == "QUORVIEL.LCK")) continue;
    struct stat info;
    // lstat does not follow symbolic links: they are recorded as "<special>", so a link to a
    // parent directory cannot make the walk endless.
    if (lstat((root + rel).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      out[rel + "/"] = "";
      ListTree(root, rel + "/", out);
    } else if (S_ISREG(info.st_mode)) {
      out[rel] = ReadFileBytes(root + rel);
    } else {
      out[rel] = "<special>";
    }
  }
  closedir(d);
}

// The returned pointers lead into `storage`, which must outlive them and stay unchanged. They are
// taken only after the last string is in, because a growing vector moves its strings. The closing
// null pointer is what execv needs to find the end.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments,
                                  std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

std::string Hex(const std::string& bytes, size_t from, size_t count) {
  std::string out;
  char cell[4];
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    // Without the cast, a byte such as FE could be sign-extended and printed as FFFFFFFE, cut to
    // fit the cell.
    std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += cell;
  }
  return out.empty() ? "(end)" : out;
}

std::string Describe(size_t offset, const std::string& expected, const std::string& actual) {
  // Shows up to 8 bytes of context before the difference: offset 20 dumps bytes 12 to 35, offset 5
  // starts at 0. The one offset serves both strings, as the callers advance through them in equal
  // steps.
  size_t from = offset >= 8 ? offset - 8 : 0;
  std::ostringstream s;
  s << "first difference at offset " << offset << " (expected " << expected.size()
    << " bytes, got " << actual.size() << ")\n  expected from " << from << ": "
    << Hex(expected, from, 24) << "\n  actual   from " << from << ": " << Hex(actual, from, 24)
    << "\n  expected text: \"" << expected << "\"\n  actual text:   \"" << actual << "\"";
  return s.str();
}

// Makes a single read, so callers poll first, or it could block. An interrupted or empty-handed
// read leaves `open` as it was; end of file or another error clears it.
void Drain(int fd, std::string& out, bool& open) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;  // a pseudo-terminal reports EIO once the child has gone
  }
}

double Now();

// Takes what the child left on the terminal after it has ended. The
// terminal hands written bytes to its other side with a delay, so the
// harness writes a mark behind them on the same side and reads until the
// mark arrives: then nothing of the child's output is still on its way.
void DrainTerminal(int master, int slave, std::string& console) {
  static const std::string kMark = "\x01\x02quorviel-harness-end\x03\x04";
  bool open = true;
  struct pollfd p = {master, POLLIN, 0};
  // Without a usable slave side no mark can be sent, so the end is taken to be 20 ms of silence or
  // a closed terminal.
  if (slave < 0 || write(slave, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) {
    while (open && poll(&p, 1, 20) > 0) Drain(master, console, open);
    return;
  }
  double deadline = Now() + 30;
  while (open && Now() < deadline) {
    // The whole console is searched each time, because the mark may arrive split over two reads.
    // The last match is the harness's own, as it was written after the child ended.
    size_t at = console.rfind(kMark);
    if (at != std::string::npos) {
      console.erase(at, kMark.size());
      return;
    }
    if (poll(&p, 1, 100) > 0) Drain(master, console, open);
  }
}

// The monotonic clock keeps deadlines right when the system time is set during a run.
double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

// A missing file and an empty one both give "", so a caller that must tell them apart has to check
// otherwise.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ProgramDir::ProgramDir() : unit::TempDir("quorviel-e2e") {
  std::string binary = ReadFileBytes(QUORVIEL_BINARY);
  if (binary.empty()) throw std::runtime_error("cannot read " QUORVIEL_BINARY);
  Write("quorviel", binary);
  // Write creates a plain file without execute permission, which execv needs.
  chmod(PathOf("quorviel").c_str(), 0755);
}

std::map<std::string, std::string> ProgramDir::Files() const {
  std::map<std::string, std::string> out;
  ListTree(path(), "", out);
  return out;
}

// The caller has to reap the returned process, and gets -1 when fork fails. Of the options only
// `program`, `workingDirectory` and `inChild` count here; the terminal, input and timeout settings
// have no effect.
int ProgramDir::Start(const std::vector<std::string>& arguments, const RunOptions& options) const {
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(
      options.program.empty() ? PathOf("quorviel") : options.program, arguments, storage);
  std::string cwd = options.workingDirectory.empty() ? path() : options.workingDirectory;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // The directory changes before exec, so a relative `options.program` is resolved from there.
    // Exit code 126 means the directory could not be entered, 127 that exec failed.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (options.inChild) options.inChild();
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Forks the program with pipes on its three standard streams and, if asked, a pseudo-terminal as
// controlling terminal. One poll loop then collects all output while watching for the exit and the
// deadline, so no full pipe can stall the child.
RunResult ProgramDir::Run(const std::vector<std::string>& arguments, const RunOptions& options) const {
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(
      options.program.empty() ? PathOf("quorviel") : options.program, arguments, storage);
  std::string cwd = options.workingDirectory.empty() ? path() : options.workingDirectory;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0)
    throw std::runtime_error("pipe failed");
  int master = -1;
  pid_t pid;
  if (options.terminal) {
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    // Raw mode turns output processing off, so a newline reaches `console` as written, not as a
    // carriage return and newline.
    cfmakeraw(&raw);
    pid = forkpty(&master, nullptr, &raw, nullptr);
  } else {
    pid = fork();
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // forkpty has already given the child its own session; without it, setsid detaches the child
    // from the tests' controlling terminal.
    if (!options.terminal) setsid();
    // These replace the terminal that forkpty put on 0 to 2, so `console` receives what is written
    // to the terminal itself, not the standard streams.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // A copy of `inPipe[1]` left open in the child would keep its own standard input from ever
    // reaching end of file.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (options.inChild) options.inChild();
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Holding the terminal's other side open keeps what the child wrote readable
  // after it has gone; without it Linux may drop the rest with EIO.
  int slave = master >= 0 ? open(ptsname(master), O_RDWR | O_NOCTTY) : -1;
  // The parent's write ends must go, or the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  // A child that ends before taking its input would otherwise kill the test process with SIGPIPE
  // on the write.
  signal(SIGPIPE, SIG_IGN);
  if (!options.standardInput.empty()) {
    // The program never reads its input, so only what the pipe holds is
    // given; a blocking write of more would wait for ever.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    ssize_t ignored = write(inPipe[1], options.standardInput.data(), options.standardInput.size());
    (void)ignored;
  }
  close(inPipe[1]);

  RunResult result;
  bool outOpen = true, errOpen = true, ttyOpen = master >= 0;
  bool exited = false;
  int status = 0;
  double deadline = Now() + options.timeoutSeconds;
  while (outOpen || errOpen || ttyOpen || !exited) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    // The terminal cannot signal its own end while `slave` is held open, so the child's exit and
    // the end of both pipes decide, and DrainTerminal fetches the rest.
    if (exited && !outOpen && !errOpen) {
      if (ttyOpen) DrainTerminal(master, slave, result.console);
      break;
    }
    if (Now() > deadline && !result.timedOut) {
      // The flag limits the kill to one; the loop goes on, so output written before it is still
      // collected.
      result.timedOut = true;
      kill(pid, SIGKILL);
    }
    struct pollfd fds[3];
    int n = 0;
    // Only open descriptors are polled, so positions shift: with standard output closed, standard
    // error is at 0 and the terminal at 1. An index of -1 means not polled this round.
    int outIndex = -1, errIndex = -1, ttyIndex = -1;
    if (outOpen) { outIndex = n; fds[n++] = {outPipe[0], POLLIN, 0}; }
    if (errOpen) { errIndex = n; fds[n++] = {errPipe[0], POLLIN, 0}; }
    if (ttyOpen) { ttyIndex = n; fds[n++] = {master, POLLIN, 0}; }
    // The 20 ms limit brings the loop back to check for exit and deadline. With nothing left to
    // poll it is a plain pause.
    if (poll(fds, static_cast<nfds_t>(n), 20) <= 0) continue;
    // Any event counts, hang-up included: Drain must see the end of file, or poll would return at
    // once every round.
    if (outIndex >= 0 && fds[outIndex].revents) Drain(outPipe[0], result.standardOutput, outOpen);
    if (errIndex >= 0 && fds[errIndex].revents) Drain(errPipe[0], result.standardError, errOpen);
    if (ttyIndex >= 0 && fds[ttyIndex].revents) Drain(master, result.console, ttyOpen);
  }
  if (!exited) waitpid(pid, &status, 0);
  close(outPipe[0]);
  close(errPipe[0]);
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// When one string is the start of the other, the offset is the shorter length: "abc" against
// "abcd" differs at 3.
std::string DescribeDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  return Describe(i, expected, actual);
}

// Placeholders and what they match are equally long, so `e` and `a` advance together. Expected "at
// HH:MM:SS.hh" accepts "at 07:05:09.42", while "at 7:05:09.420" fails at offset 3, the start of
// the stamp. Only digits and separators are checked, not ranges, so "99:99:99.99" passes. A
// placeholder with too few bytes left opposite it is compared literally.
std::string DescribePatternDifference(const std::string& expected, const std::string& actual) {
  size_t e = 0, a = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [&](char c) { return digit(c) || (c >= 'A' && c <= 'F'); };
  while (e < expected.size() && a < actual.size()) {
    if (expected.compare(e, 11, "HH:MM:SS.hh") == 0 && a + 11 <= actual.size()) {
      const std::string stamp = actual.substr(a, 11);
      bool ok = stamp[2] == ':' && stamp[5] == ':' && stamp[8] == '.';
      for (int i : {0, 1, 3, 4, 6, 7, 9, 10}) ok = ok && digit(stamp[static_cast<size_t>(i)]);
      if (!ok) return Describe(a, expected, actual);
      e += 11;
      a += 11;
      continue;
    }
    if (expected.compare(e, 8, "XXXXXXXX") == 0 && a + 8 <= actual.size()) {
      for (size_t i = 0; i < 8; ++i)
        if (!hex(actual[a + i])) return Describe(a, expected, actual);
      e += 8;
      a += 8;
      continue;
    }
    if (expected[e] != actual[a]) return Describe(a, expected, actual);
    ++e;
    ++a;
  }
  // Text left over on either side is a difference too.
  if (e != expected.size() || a != actual.size()) return Describe(a, expected, actual);
  return "";
}

}  // namespace e2e
