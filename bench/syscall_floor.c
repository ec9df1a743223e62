/* The least the file work of one new area can cost on this machine, with no
 * program logic around it: the list line appended the leanest way the
 * append rules allow (open, fstat, pread of the last 129 bytes, lseek,
 * write, close), the area's 330 bytes of setup lines in 128-byte writes,
 * and one stat of the list path. bench/run.sh prints it next to the
 * workloads so that the W3 and W4 ratios can be read against it.
 *
 * Usage: syscall_floor AREAS DIRECTORY */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: syscall_floor AREAS DIRECTORY\n", stderr);
    return 2;
  }
  int areas = atoi(argv[1]);
  char list[4096], control[4096], blocks[4096];
  snprintf(list, sizeof list, "%s/FLOOR.TMP", argv[2]);
  snprintf(control, sizeof control, "%s/FLOOR.CTL", argv[2]);
  snprintf(blocks, sizeof blocks, "%s/FLOOR.TXT", argv[2]);
  int fd = open(list, O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0 || areas <= 0) return 1;
  close(fd);

  struct stat info;
  unsigned char tail[129];
  char line[64];
  double start = Now();
  for (int i = 0; i < areas; ++i) {
    fd = open(list, O_RDWR | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0) return 1;
    off_t size = info.st_size;
    off_t from = size > 129 ? size - 129 : 0;
    if (pread(fd, tail, (size_t)(size - from), from) < 0) return 1;
    lseek(fd, size, SEEK_SET);
    int length = snprintf(line, sizeof line, "FIDO.AREA.%05d\r\n", i);
    if (write(fd, line, (size_t)length) != length) return 1;
    close(fd);
  }
  double append = (Now() - start) / areas;

  /* About 90 bytes of area-control lines and 240 of message-area block per area. */
  int a = open(control, O_CREAT | O_TRUNC | O_WRONLY, 0644);
  int b = open(blocks, O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (a < 0 || b < 0) return 1;
  unsigned char buffer[128];
  memset(buffer, 'x', sizeof buffer);
  long pendingA = 0, pendingB = 0;
  start = Now();
  for (int i = 0; i < areas; ++i) {
    for (pendingA += 90; pendingA >= 128; pendingA -= 128)
      if (write(a, buffer, 128) != 128) return 1;
    for (pendingB += 240; pendingB >= 128; pendingB -= 128)
      if (write(b, buffer, 128) != 128) return 1;
  }
  double setup = (Now() - start) / areas;
  close(a);
  close(b);

  start = Now();
  for (int i = 0; i < areas; ++i) stat(list, &info);
  double look = (Now() - start) / areas;

  unlink(list);
  unlink(control);
  unlink(blocks);
  printf("per area: list append %.2f us, setup writes %.2f us, stat %.2f us\n", append * 1e6,
         setup * 1e6, look * 1e6);
  return 0;
}
