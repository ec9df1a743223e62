// A test-only program that confines itself as a run does, then tries what
// a run must not do and reports each outcome, one line each, on the
// standard output:
//   confinement_probe AREACONTROL LOG PACKET -- ACTION...
// with the node directory named by QUORVIEL_DIR. An ACTION is "r:PATH"
// (open for reading), "w:PATH" (open for appending, created when missing)
// or "x:PATH" (run the program). A line reads "r:PATH opened" or
// "r:PATH refused: REASON".
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "node/control_settings.h"
#include "node/strict_modes.h"
#include "text/bounded_string.h"

namespace {

BoundedString FromC(const char* text) {
  BoundedString s;
  for (; *text != '\0' && s.length < kStringCapacity; ++text) {
    s.chars[s.length++] = static_cast<unsigned char>(*text);
  }
  return s;
}

void Report(const char* action, int error) {
  if (error == 0) {
    std::printf("%s opened\n", action);
  } else {
    std::printf("%s refused: %s\n", action, std::strerror(error));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: %s AREACONTROL LOG PACKET -- ACTION...\n", argv[0]);
    return 2;
  }
  ControlSettings.AREACONTROL = FromC(argv[1]);
  ControlSettings.MESSAGEAREAS = FromC(argv[1]);
  ControlSettings.LOG = FromC(argv[2]);
  LogEnabled = true;
  char* packets[] = {argv[0], argv[3], nullptr};
  ConfineRun(2, packets);
  for (int i = 5; i < argc; ++i) {
    const char* action = argv[i];
    const char* path = action + 2;
    int error = 0;
    if (action[0] == 'x') {
      pid_t pid = fork();
      if (pid == 0) {
        char* child[] = {const_cast<char*>(path), nullptr};
        execv(path, child);
        _exit(100 + (errno & 0x7F));
      }
      int status = 0;
      waitpid(pid, &status, 0);
      error = WIFEXITED(status) && WEXITSTATUS(status) >= 100 ? WEXITSTATUS(status) - 100 : 0;
    } else {
      int fd = action[0] == 'w' ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                : open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        error = errno;
      } else {
        close(fd);
      }
    }
    Report(action, error);
  }
  // Ended at once, as a run is: nothing that runs at a normal exit (a leak
  // checker reading /proc) can open what the confinement has shut.
  std::fflush(stdout);
  _exit(0);
}
