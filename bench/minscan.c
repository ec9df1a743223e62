/* The benchmark's reference scanner: reads a packet in 524,288-byte blocks
 * into a page-aligned buffer and counts the area lines, a zero byte followed
 * by "AREA:" up to a CR within the block, found with memchr. It does the
 * least a scan of the packet can do, so the program is measured against it. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlockSize = 524288 };

static long ScanBlock(const unsigned char* b, long n) {
  long tags = 0;
  long p = 0;
  while (p + 6 <= n) {
    const unsigned char* zero = memchr(b + p, 0, (size_t)(n - 5 - p));
    if (zero == NULL) break;
    p = zero - b;
    if (memcmp(b + p + 1, "AREA:", 5) != 0) {
      ++p;
      continue;
    }
    const unsigned char* cr = memchr(b + p + 6, '\r', (size_t)(n - p - 6));
    if (cr == NULL) break;
    ++tags;
    p = (cr - b) + 2;
  }
  return tags;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: minscan PACKET\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  void* buffer = NULL;
  if (posix_memalign(&buffer, (size_t)sysconf(_SC_PAGESIZE), kBlockSize) != 0) return 1;
  long tags = 0;
  long blocks = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, kBlockSize);
    if (n < 0) {
      perror("read");
      return 1;
    }
    if (n == 0) break;
    tags += ScanBlock(buffer, n);
    ++blocks;
  }
  close(fd);
  free(buffer);
  printf("%ld blocks, %ld area lines\n", blocks, tags);
  return 0;
}
