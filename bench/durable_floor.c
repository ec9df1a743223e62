/* The durable floor of a run: the least a durable, exactly-once run of the
 * program must do, with no program logic around it. It writes what the
 * program writes for the benchmark's control file (the same list, the same
 * entries, a record of the same size and the same START.NUMBER) and stops at
 * the same barrier points as the program's setup transaction:
 *
 *   the packet read in 524,288-byte blocks and scanned with memchr as
 *   minscan does, each tag trimmed, upper-cased and looked up in a hash set;
 *   the new tags of a block appended to QUORVIEL.TMP in one write;
 *   both setup files opened for appending and locked;
 *   QUORVIEL.JNL.NEW written and fsync'ed, renamed to QUORVIEL.JNL, the
 *   node directory fsync'ed (the record on the disk before any entry);
 *   the entries appended to both setup files, one write each, both fsync'ed;
 *   START.NUMBER.NEW written and fsync'ed, renamed over START.NUMBER (the
 *   commit);
 *   QUORVIEL.TMP removed, the node directory fsync'ed, the record removed.
 *
 * Six fsync calls, as the program makes on a node whose setup files exist.
 * The program's ratio to this floor is its cost beyond its barriers.
 *
 * Usage: durable_floor PACKET NODE-DIRECTORY
 * The node directory holds ECHOES.TXT and BOARDS.TXT (they must exist) and
 * may hold START.NUMBER. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { kBlockSize = 524288, kMaxTag = 255 };

static char gNode[4096];

static const char* At(const char* name) {
  static char paths[8][4200];
  static int next;
  char* path = paths[next++ & 7];
  snprintf(path, sizeof paths[0], "%s/%s", gNode, name);
  return path;
}

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

/* A growing byte buffer. */
typedef struct {
  char* bytes;
  size_t used, size;
} Buffer;

static void Put(Buffer* b, const void* bytes, size_t count) {
  if (b->used + count > b->size) {
    size_t size = b->size ? b->size : 65536;
    while (size < b->used + count) size *= 2;
    b->bytes = realloc(b->bytes, size);
    if (b->bytes == NULL) Fail("realloc");
    b->size = size;
  }
  memcpy(b->bytes + b->used, bytes, count);
  b->used += count;
}

static void PutText(Buffer* b, const char* text) { Put(b, text, strlen(text)); }

static void PutNumber(Buffer* b, long value) {
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%ld", value);
  Put(b, digits, (size_t)n);
}

/* The distinct tags: their bytes in `tags` (a length byte and the
 * characters), an open-addressing table of offsets in `slots`. */
static Buffer gTags;
static uint32_t* gSlots;
static uint32_t gSlotCount, gCount;

static uint32_t Hash(const unsigned char* s, int n) {
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < n; ++i) h = (h ^ s[i]) * 1099511628211ull;
  return (uint32_t)(h >> 32);
}

static uint32_t Find(const unsigned char* s, int n, uint32_t hash) {
  uint32_t mask = gSlotCount - 1;
  for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint32_t entry = gSlots[slot];
    if (entry == 0) return slot;
    const unsigned char* stored = (const unsigned char*)gTags.bytes + entry - 1;
    if (stored[0] == n && memcmp(stored + 1, s, (size_t)n) == 0) return slot;
  }
}

static void Grow(void) {
  uint32_t count = gSlotCount ? 2 * gSlotCount : 1024;
  free(gSlots);
  gSlots = calloc(count, sizeof *gSlots);
  if (gSlots == NULL) Fail("calloc");
  gSlotCount = count;
  for (size_t at = 0; at < gTags.used; at += 1 + (unsigned char)gTags.bytes[at]) {
    const unsigned char* line = (const unsigned char*)gTags.bytes + at;
    gSlots[Find(line + 1, line[0], Hash(line + 1, line[0]))] = (uint32_t)at + 1;
  }
}

/* True when the tag is new; it is then stored. */
static int AddTag(const unsigned char* s, int n) {
  if (2 * (gCount + 1) > gSlotCount) Grow();
  uint32_t slot = Find(s, n, Hash(s, n));
  if (gSlots[slot] != 0) return 0;
  gSlots[slot] = (uint32_t)gTags.used + 1;
  unsigned char length = (unsigned char)n;
  Put(&gTags, &length, 1);
  Put(&gTags, s, (size_t)n);
  ++gCount;
  return 1;
}

static void TagFound(const unsigned char* tag, long length, Buffer* pending) {
  if (length > kMaxTag) length = kMaxTag;
  while (length > 0 && tag[0] == ' ') ++tag, --length;
  while (length > 0 && tag[length - 1] == ' ') --length;
  unsigned char upper[kMaxTag];
  for (long i = 0; i < length; ++i) {
    unsigned char c = tag[i];
    upper[i] = c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
  }
  if (!AddTag(upper, (int)length)) return;
  Put(pending, upper, (size_t)length);
  Put(pending, "\r\n", 2);
}

static void ScanBlock(const unsigned char* b, long n, Buffer* pending) {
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
    TagFound(b + p + 6, cr - (b + p + 6), pending);
    p = (cr - b) + 2;
  }
}

static void WriteAll(int fd, const Buffer* b, const char* what) {
  if (b->used != 0 && write(fd, b->bytes, b->used) != (ssize_t)b->used) Fail(what);
}

static void SyncDirectory(void) {
  int fd = open(gNode, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) Fail("directory fsync");
  close(fd);
}

/* A new file made whole and on the disk, then renamed into place. */
static void WriteNewAndRename(const char* name, const Buffer* text) {
  char newName[300];
  snprintf(newName, sizeof newName, "%s.NEW", name);
  int fd = open(At(newName), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Fail(newName);
  WriteAll(fd, text, newName);
  if (fsync(fd) != 0) Fail("fsync");
  close(fd);
  if (rename(At(newName), At(name)) != 0) Fail("rename");
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: durable_floor PACKET NODE-DIRECTORY\n", stderr);
    return 2;
  }
  snprintf(gNode, sizeof gNode, "%s", argv[2]);

  /* The scan, the list written after every block. */
  int packet = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (packet < 0) Fail(argv[1]);
  void* block = NULL;
  if (posix_memalign(&block, (size_t)sysconf(_SC_PAGESIZE), kBlockSize) != 0) return 1;
  int list = -1;
  Buffer pending = {0};
  for (;;) {
    ssize_t n = read(packet, block, kBlockSize);
    if (n < 0) Fail("read");
    if (n == 0) break;
    pending.used = 0;
    ScanBlock(block, n, &pending);
    if (pending.used == 0) continue;
    if (list < 0) list = open(At("QUORVIEL.TMP"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (list < 0) Fail("QUORVIEL.TMP");
    WriteAll(list, &pending, "QUORVIEL.TMP");
  }
  close(packet);
  if (list >= 0) close(list);
  if (gCount == 0) return 0;

  /* The setup phase. */
  long number = 1;
  FILE* store = fopen(At("START.NUMBER"), "r");
  if (store != NULL) {
    if (fscanf(store, "%ld", &number) != 1) number = 1;
    fclose(store);
  }
  const long first = number;
  int echoes = open(At("ECHOES.TXT"), O_RDWR | O_APPEND | O_CLOEXEC);
  int boards = open(At("BOARDS.TXT"), O_RDWR | O_APPEND | O_CLOEXEC);
  if (echoes < 0 || boards < 0) Fail("setup files");
  if (flock(echoes, LOCK_EX) != 0 || flock(boards, LOCK_EX) != 0) Fail("flock");

  Buffer areaControl = {0}, messageAreas = {0}, record = {0};
  PutText(&record, "QUORVIEL SETUP RECORD 2\r\nSTART ");
  PutNumber(&record, first);
  PutText(&record, "\r\nEND 0000\r\nSTORE NONE\r\n"
                   "AREACONTROL KEPT 25 25 12345678901234567890 -\r\n"
                   "MESSAGEAREAS KEPT 25 25 12345678901234567890 -\r\n"
                   "VALUES 2431234234234 243 412042 3130 - 3230 - - - 5A 323A3130302F31 2F7661\r\n");
  for (size_t at = 0; at < gTags.used; at += 1 + (unsigned char)gTags.bytes[at], ++number) {
    const char* tag = gTags.bytes + at + 1;
    size_t length = (unsigned char)gTags.bytes[at];
    PutText(&record, "TAG ");
    Put(&record, tag, length);
    PutText(&record, "\r\n");

    PutText(&areaControl, "ECHO ");
    Put(&areaControl, tag, length);
    PutText(&areaControl, " /var/spool/fido/echo/");
    Put(&areaControl, tag, length);
    PutText(&areaControl, " -a 2:100/1 -p ");
    PutNumber(&areaControl, number);
    PutText(&areaControl, "\r\nPROTECT ");
    Put(&areaControl, tag, length);
    PutText(&areaControl, " 2:100/2\r\n");

    PutText(&messageAreas, "AREABEGIN\r\n   NAME    ");
    Put(&messageAreas, tag, length);
    PutText(&messageAreas, "\r\n   NUMBER  ");
    PutNumber(&messageAreas, number);
    PutText(&messageAreas, "\r\n   DESC    ");
    Put(&messageAreas, tag, length);
    PutText(&messageAreas,
            "\r\n   ORIGIN  A benchmark node\r\n   RSEC1   10\r\n   WSEC1   20\r\n"
            "   FLAGS   Z\r\n   ADDRESS 2:100/1\r\n   PATH    /var/spool/fido/msg\r\nAREAEND\r\n");
  }
  PutText(&record, "CHECK 12345678901234567890\r\n");

  /* The record on the disk before the first entry byte. */
  WriteNewAndRename("QUORVIEL.JNL", &record);
  SyncDirectory();
  /* The entries on the disk before the commit. */
  WriteAll(echoes, &areaControl, "ECHOES.TXT");
  WriteAll(boards, &messageAreas, "BOARDS.TXT");
  if (fsync(echoes) != 0 || fsync(boards) != 0) Fail("fsync");
  /* The commit, then the list and the record go. */
  Buffer line = {0};
  PutNumber(&line, number);
  PutText(&line, "\r\n");
  WriteNewAndRename("START.NUMBER", &line);
  if (unlink(At("QUORVIEL.TMP")) != 0) Fail("unlink");
  SyncDirectory();
  if (unlink(At("QUORVIEL.JNL")) != 0) Fail("unlink");
  close(echoes);
  close(boards);
  printf("%u areas\n", gCount);
  return 0;
}
