/* The tight floor of a run: the least CPU work that writes what the program
 * writes for the benchmark's control file (the same list QUORVIEL.TMP, the
 * same entries in both setup files, the same START.NUMBER), under the same
 * rules, with either of two barrier protocols.
 *
 * The scan reads 524,288-byte blocks into a page-aligned buffer and looks
 * for the zero byte and "AREA:" 64 bytes a step with AVX2 (a memchr walk
 * where the processor has no AVX2), handing a step without a zero byte over
 * to memchr. An AREA line that a block's end cuts (inside the pattern or the
 * tag) is finished with the next block's bytes: what the block left is put
 * in front of the next block, so no tag is dropped but one cut by the
 * packet's end. The byte after a tag's CR is not tested, also when it is the
 * next block's first. Each tag is cut at 255 bytes, trimmed of blanks,
 * upper-cased (a to z) and hashed 8 bytes a step, and looked up in an
 * open-addressing table of its hash and its place in one byte store; the new
 * tags of a block go to the list in one write. No output is gathered whole:
 * the record and the entries are built straight into fixed 256 KiB buffers,
 * written when full, the numbers put digit by digit.
 *
 * The protocols (the node directory is held open; every name is relative
 * to it):
 *
 *   default, the program's: QUORVIEL.JNL.NEW written and fsync'ed, renamed
 *   to QUORVIEL.JNL, the directory fsync'ed; the entries appended, both
 *   setup files fsync'ed; START.NUMBER.NEW written and fsync'ed, renamed
 *   over START.NUMBER (the commit), the directory fsync'ed; the list
 *   removed, the record renamed to QUORVIEL.DON (the last run's), the
 *   directory fsync'ed. Seven fsync calls, as the program makes on a node
 *   whose setup files exist.
 *
 *   --cheap: the record file QUORVIEL.JNL is kept between runs, overwritten
 *   from its start and fdatasync'ed (a record whose check line fails reads
 *   as no record, and entries are written only after that returns, so a
 *   torn record means no entry byte was written); the entries appended and
 *   START.NUMBER.NEW written, the writeback of all three started together
 *   (sync_file_range), then waited on each (fdatasync); START.NUMBER.NEW
 *   renamed over START.NUMBER (the commit), the list removed, the record's
 *   first line overwritten with the idle mark (the record stays as the last
 *   run's), the directory fsync'ed. Five calls that wait, the three of the
 *   entries overlapped.
 *
 * Like the durable floor, it knows only the node the benchmark resets before
 * every run: setup files that hold their header line alone (no known area,
 * no block number, no Ctrl-Z), no list left by a stopped run, no last run's
 * record to skip areas by (QUORVIEL.DON is removed; the cheap protocol's
 * kept record is not read), and the benchmark's control file.
 *
 * --list-only stops after the scan, with the list written, for comparing it
 * with the list that a program run stopped before its setup phase leaves.
 *
 * Usage: tight_floor [--cheap] [--list-only] PACKET NODE-DIRECTORY
 * The node directory holds ECHOES.TXT and BOARDS.TXT (they must exist) and
 * may hold START.NUMBER. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

enum {
  kBlockSize = 524288,
  kMaxTag = 255,
  kPatternLength = 6,
  kFront = 4096,  /* room in front of a block for what the previous one left */
  kOutSize = 262144
};

static int gNode = -1;

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

/* ---- Output through a fixed buffer, written when full. ---- */

typedef struct {
  int fd;
  size_t used;
  unsigned char bytes[kOutSize];
} Out;

static void Flush(Out* o) {
  size_t at = 0;
  while (at < o->used) {
    ssize_t n = write(o->fd, o->bytes + at, o->used - at);
    if (n <= 0) Fail("write");
    at += (size_t)n;
  }
  o->used = 0;
}

/* Room for `count` more bytes (count < kOutSize). */
static inline unsigned char* Room(Out* o, size_t count) {
  if (o->used + count > kOutSize) Flush(o);
  return o->bytes + o->used;
}

static inline void Put(Out* o, const void* bytes, size_t count) {
  memcpy(Room(o, count), bytes, count);
  o->used += count;
}

#define PUT_LITERAL(o, text) Put((o), (text), sizeof(text) - 1)

/* The decimal digits of a non-negative number. */
static inline void PutNumber(Out* o, uint32_t value) {
  unsigned char digits[10];
  int n = 0;
  do {
    digits[9 - n++] = (unsigned char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Put(o, digits + 10 - n, (size_t)n);
}

/* ---- The distinct tags. ---- */

/* The tags' bytes, each a length byte and its characters, in a reserved
 * region that only the part in use takes memory of (never moved), and an
 * open-addressing table of slots: the tag's hash in the high half, its
 * place in the store plus one in the low half. */
static unsigned char* gStore;
static size_t gStoreUsed, gStoreSize;
static uint64_t* gSlots;
static uint32_t gSlotCount, gCount;

static inline uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

static void GrowTable(void) {
  uint32_t count = gSlotCount ? 2 * gSlotCount : 4096;
  uint64_t* slots = calloc(count, sizeof *slots);
  if (slots == NULL) Fail("calloc");
  uint32_t mask = count - 1;
  for (uint32_t i = 0; i < gSlotCount; ++i) {
    uint64_t entry = gSlots[i];
    if (entry == 0) continue;
    uint32_t slot = (uint32_t)(entry >> 32) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = entry;
  }
  free(gSlots);
  gSlots = slots;
  gSlotCount = count;
}

/* True when the tag (upper-cased, in `s`, `n` bytes) is new; it is then stored. */
static inline int AddTag(const unsigned char* s, uint32_t n, uint32_t hash) {
  if (2 * (gCount + 1) > gSlotCount) GrowTable();
  uint32_t mask = gSlotCount - 1;
  for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
    uint64_t entry = gSlots[slot];
    if (entry == 0) {
      if (gStoreUsed + 1 + n > gStoreSize) {
        fputs("tight_floor: the tag store is full\n", stderr);
        exit(1);
      }
      gSlots[slot] = ((uint64_t)hash << 32) | (uint64_t)(gStoreUsed + 1);
      gStore[gStoreUsed] = (unsigned char)n;
      memcpy(gStore + gStoreUsed + 1, s, n);
      gStoreUsed += 1 + n;
      ++gCount;
      return 1;
    }
    if ((uint32_t)(entry >> 32) != hash) continue;
    const unsigned char* stored = gStore + (uint32_t)entry - 1;
    if (stored[0] == n && memcmp(stored + 1, s, n) == 0) return 0;
  }
}

/* The letters a to z of a word upper-cased, every other byte as it is. */
static inline uint64_t UpperWord(uint64_t w) {
  const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  uint64_t low7 = w & ~high;
  uint64_t fromA = low7 + ones * (0x80 - 'a');
  uint64_t pastZ = low7 + ones * (0x80 - 'z' - 1);
  uint64_t letters = (fromA ^ pastZ) & ~w & high;
  return w ^ (letters >> 2);
}

/* One tag of the packet, `length` bytes at `tag` (up to 7 bytes after them
 * may be read, and are masked off). */
static inline void TagFound(const unsigned char* tag, size_t length, Out* list) {
  if (length > kMaxTag) length = kMaxTag;
  while (length > 0 && tag[0] == ' ') ++tag, --length;
  while (length > 0 && tag[length - 1] == ' ') --length;
  uint64_t words[33];
  size_t count = (length + 7) / 8;
  uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
  for (size_t i = 0; i < count; ++i) {
    uint64_t w;
    memcpy(&w, tag + 8 * i, 8);
    size_t left = length - 8 * i;
    if (left < 8) w &= (1ull << (8 * left)) - 1;
    w = UpperWord(w);
    words[i] = w;
    h = (h ^ w) * 0x9fb21c651e98df25ull;
    h ^= h >> 28;
  }
  if (!AddTag((const unsigned char*)words, (uint32_t)length, (uint32_t)Mix(h))) return;
  unsigned char* at = Room(list, length + 2);
  memcpy(at, words, length);
  at[length] = '\r';
  at[length + 1] = '\n';
  list->used += length + 2;
}

/* ---- The scan. ---- */

static const unsigned char kArea[6] = {0, 'A', 'R', 'E', 'A', ':'};

static inline int AreaAt(const unsigned char* z) {
  uint32_t word, area;
  memcpy(&word, z + 1, 4);
  memcpy(&area, kArea + 1, 4);
  return word == area && z[5] == ':';
}

/* The first place from `at` on, at most `last`, where the pattern starts; `last` + 1 when none. */
static const unsigned char* FindPlain(const unsigned char* at, const unsigned char* last) {
  while (at <= last) {
    const unsigned char* zero = memchr(at, 0, (size_t)(last - at) + 1);
    if (zero == NULL) break;
    if (AreaAt(zero)) return zero;
    at = zero + 1;
  }
  return last + 1;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static const unsigned char* FindVector(const unsigned char* at,
                                                                       const unsigned char* last) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_set1_epi8('A');
  while (last - at >= 64) {
    __m256i low = _mm256_loadu_si256((const __m256i*)at);
    __m256i high = _mm256_loadu_si256((const __m256i*)(at + 32));
    __m256i zeroLow = _mm256_cmpeq_epi8(low, zero);
    __m256i zeroHigh = _mm256_cmpeq_epi8(high, zero);
    __m256i zeros = _mm256_or_si256(zeroLow, zeroHigh);
    if (_mm256_testz_si256(zeros, zeros)) {
      const unsigned char* next = memchr(at + 64, 0, (size_t)(last - at - 64) + 1);
      if (next == NULL) return last + 1;
      at = next;
      continue;
    }
    __m256i nextLow = _mm256_loadu_si256((const __m256i*)(at + 1));
    __m256i nextHigh = _mm256_loadu_si256((const __m256i*)(at + 33));
    uint64_t pairs =
        (uint32_t)_mm256_movemask_epi8(_mm256_and_si256(zeroLow, _mm256_cmpeq_epi8(nextLow, a))) |
        ((uint64_t)(uint32_t)_mm256_movemask_epi8(
             _mm256_and_si256(zeroHigh, _mm256_cmpeq_epi8(nextHigh, a)))
         << 32);
    while (pairs != 0) {
      const unsigned char* z = at + __builtin_ctzll(pairs);
      if (AreaAt(z)) return z;
      pairs &= pairs - 1;
    }
    at += 64;
  }
  return FindPlain(at, last);
}
#endif

static int gVector;

static inline const unsigned char* Find(const unsigned char* at, const unsigned char* last) {
#if defined(__x86_64__)
  if (gVector) return FindVector(at, last);
#endif
  return FindPlain(at, last);
}

/* What a block leaves for the next: the bytes to put in front of it (part
 * of the pattern, or the pattern and the first 255 bytes of a tag whose CR
 * is still to come), or the one byte after a CR that is not tested. */
typedef struct {
  unsigned char bytes[kPatternLength + kMaxTag];
  size_t length;
  size_t skip;
} Carry;

/* Scans [start, end): the tags found go to `list`, what is left to `carry`. */
static void ScanBlock(const unsigned char* start, const unsigned char* end, Carry* carry, Out* list) {
  const unsigned char* p = start + carry->skip;
  carry->skip = 0;
  carry->length = 0;
  for (;;) {
    if (end - p >= kPatternLength) {
      const unsigned char* last = end - kPatternLength;
      const unsigned char* z = Find(p, last);
      if (z <= last) {
        const unsigned char* tag = z + kPatternLength;
        const unsigned char* cr = memchr(tag, '\r', (size_t)(end - tag));
        if (cr == NULL) {
          size_t keep = (size_t)(end - z);
          if (keep > sizeof carry->bytes) keep = sizeof carry->bytes;
          memcpy(carry->bytes, z, keep);
          carry->length = keep;
          return;
        }
        TagFound(tag, (size_t)(cr - tag), list);
        p = cr + 2;
        continue;
      }
      p = last + 1;
    }
    break;
  }
  if (p > end) {
    carry->skip = (size_t)(p - end);
    return;
  }
  /* The pattern's beginning among the last five bytes: at most one start,
   * since no byte of "AREA:" is zero. */
  for (const unsigned char* s = p; s < end; ++s) {
    if (*s == 0 && memcmp(s + 1, kArea + 1, (size_t)(end - s - 1)) == 0) {
      carry->length = (size_t)(end - s);
      memcpy(carry->bytes, s, carry->length);
      return;
    }
  }
}

/* ---- The tags given entries. ---- */

/* The benchmark's templates: the ECHO line is "ECHO ", the tag, these 22
 * characters, the tag, these 15 and the number; the PROTECT line "PROTECT ",
 * the tag and 8 characters. */
enum { kEchoFixed = 5 + 22 + 15, kProtectFixed = 8 + 8, kNameHead = 11, kLineBound = 255 };

static inline uint32_t Digits(uint32_t value) {
  uint32_t n = 1;
  while (value >= 10) value /= 10, ++n;
  return n;
}

/* The program's unsafe-tag rule: no entry for a tag that is empty, "." or
 * "..", holds a blank, a control byte, DEL or one of / \ : * ?, or whose
 * NAME, ECHO or PROTECT line would be cut at 255 characters, judged from
 * the lengths alone. */
static inline int IsSafe(const unsigned char* tag, uint32_t n, uint32_t number) {
  if (n == 0 || (n <= 2 && tag[0] == '.' && tag[n - 1] == '.')) return 0;
  if (kNameHead + n > kLineBound || kProtectFixed + n > kLineBound ||
      kEchoFixed + 2 * n + Digits(number) > kLineBound) {
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = tag[i];
    if (c < 33 || c == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return 0;
  }
  return 1;
}

/* Takes the unsafe tags out of the store, in place, numbering the others
 * from `number` on; returns how many stay. */
static uint32_t KeepSafeTags(uint32_t number) {
  size_t to = 0;
  uint32_t kept = 0;
  for (size_t at = 0, n; at < gStoreUsed; at += 1 + n) {
    n = gStore[at];  /* read before the move, which may overwrite it */
    if (!IsSafe(gStore + at + 1, (uint32_t)n, number + kept)) continue;
    if (to != at) memmove(gStore + to, gStore + at, 1 + n);
    to += 1 + n;
    ++kept;
  }
  gStoreUsed = to;
  return kept;
}

/* ---- The files. ---- */

static void SyncNode(void) {
  if (fsync(gNode) != 0) Fail("directory fsync");
}

static uint32_t LoadNumber(void) {
  int fd = openat(gNode, "START.NUMBER", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  char text[32];
  ssize_t n = read(fd, text, sizeof text);
  close(fd);
  uint32_t value = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = 10 * value + (uint32_t)(text[i] - '0');
  return value;
}

static Out gList, gRecord, gAreaControl, gMessageAreas;

static const char kRecordFirst[] = "QUORVIEL SETUP RECORD 3\r\n";
static const char kIdleMark[] = "QUORVIEL SETUP IDLE   3\r\n";

/* The record's text: its first line, the numbers, the sizes, the values,
 * every kept tag, and a check line over the tags' hashes. */
static void PutRecord(Out* o, uint32_t first, uint32_t next) {
  PUT_LITERAL(o, kRecordFirst);
  PUT_LITERAL(o, "START ");
  PutNumber(o, first);
  PUT_LITERAL(o, "\r\nEND ");
  PutNumber(o, next);
  PUT_LITERAL(o,
              "\r\nSTORE NONE\r\n"
              "AREACONTROL KEPT 25 25 15825863341934733047 0A -\r\n"
              "MESSAGEAREAS KEPT 25 25 15825863341934733047 0A -\r\n"
              "VALUES 244E414D4524202F7661722F73706F6F6C2F6669646F2F6563686F2F244E414D4524202D6120"
              "323A3130302F31202D7020244E554D42455224 244E414D452420323A3130302F32 412062656E636"
              "86D61726B206E6F6465 3130 - 3230 - - - 5A 323A3130302F31 2F7661722F73706F6F6C2F66"
              "69646F2F6D7367\r\n");
  uint64_t check = 0;
  for (size_t at = 0; at < gStoreUsed; at += 1 + gStore[at]) {
    size_t n = gStore[at];
    unsigned char* room = Room(o, n + 6);
    memcpy(room, "TAG ", 4);
    memcpy(room + 4, gStore + at + 1, n);
    room[4 + n] = '\r';
    room[5 + n] = '\n';
    o->used += n + 6;
    check = (check ^ n ^ (uint64_t)gStore[at + 1]) * 0x100000001b3ull;
  }
  PUT_LITERAL(o, "CHECK ");
  PutNumber(o, (uint32_t)(check >> 32));
  PutNumber(o, (uint32_t)check);
  PUT_LITERAL(o, "\r\n");
}

/* The entries of every stored tag, numbered from `number` on. */
static void PutEntries(uint32_t number) {
  Out* ac = &gAreaControl;
  Out* ma = &gMessageAreas;
  for (size_t at = 0; at < gStoreUsed; at += 1 + gStore[at], ++number) {
    const unsigned char* tag = gStore + at + 1;
    size_t n = gStore[at];
    PUT_LITERAL(ac, "ECHO ");
    Put(ac, tag, n);
    PUT_LITERAL(ac, " /var/spool/fido/echo/");
    Put(ac, tag, n);
    PUT_LITERAL(ac, " -a 2:100/1 -p ");
    PutNumber(ac, number);
    PUT_LITERAL(ac, "\r\nPROTECT ");
    Put(ac, tag, n);
    PUT_LITERAL(ac, " 2:100/2\r\n");

    PUT_LITERAL(ma, "AREABEGIN\r\n   NAME    ");
    Put(ma, tag, n);
    PUT_LITERAL(ma, "\r\n   NUMBER  ");
    PutNumber(ma, number);
    PUT_LITERAL(ma, "\r\n   DESC    ");
    Put(ma, tag, n);
    PUT_LITERAL(ma,
                "\r\n   ORIGIN  A benchmark node\r\n   RSEC1   10\r\n   WSEC1   20\r\n"
                "   FLAGS   Z\r\n   ADDRESS 2:100/1\r\n   PATH    /var/spool/fido/msg\r\nAREAEND\r\n");
  }
  Flush(ac);
  Flush(ma);
}

static int CreateNew(const char* name) {
  if (unlinkat(gNode, name, 0) != 0 && errno != ENOENT) Fail(name);
  int fd = openat(gNode, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail(name);
  return fd;
}

int main(int argc, char** argv) {
  int cheap = 0, listOnly = 0, arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (strcmp(argv[arg], "--cheap") == 0) {
      cheap = 1;
    } else if (strcmp(argv[arg], "--list-only") == 0) {
      listOnly = 1;
    } else {
      break;
    }
  }
  if (argc - arg != 2) {
    fputs("usage: tight_floor [--cheap] [--list-only] PACKET NODE-DIRECTORY\n", stderr);
    return 2;
  }
#if defined(__x86_64__)
  __builtin_cpu_init();
  gVector = __builtin_cpu_supports("avx2");
#endif
  gNode = open(argv[arg + 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gNode < 0) Fail(argv[arg + 1]);
  gStoreSize = (size_t)1 << 34;
  gStore = mmap(NULL, gStoreSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                -1, 0);
  if (gStore == MAP_FAILED) Fail("mmap");

  /* The scan, the list written after every block. */
  int packet = open(argv[arg], O_RDONLY | O_CLOEXEC);
  if (packet < 0) Fail(argv[arg]);
  unsigned char* buffer = NULL;
  /* Room in front for the carry, the block, and 64 bytes behind it that
   * the tag's last word may read (and masks off). */
  if (posix_memalign((void**)&buffer, 4096, kFront + kBlockSize + 64) != 0) return 1;
  unsigned char* const block = buffer + kFront;
  Carry carry = {{0}, 0, 0};
  gList.fd = -1;
  for (;;) {
    ssize_t n = read(packet, block, kBlockSize);
    if (n < 0) Fail("read");
    if (n == 0) break;
    unsigned char* start = block - carry.length;
    memcpy(start, carry.bytes, carry.length);
    ScanBlock(start, block + n, &carry, &gList);
    if (gList.used == 0) continue;
    if (gList.fd < 0) {
      gList.fd = openat(gNode, "QUORVIEL.TMP", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (gList.fd < 0) Fail("QUORVIEL.TMP");
    }
    Flush(&gList);
  }
  close(packet);
  if (gList.fd >= 0) close(gList.fd);
  if (gCount == 0 || listOnly) return 0;

  /* The setup phase. */
  const uint32_t first = LoadNumber();
  const uint32_t kept = KeepSafeTags(first);
  const uint32_t next = first + kept;
  gAreaControl.fd = openat(gNode, "ECHOES.TXT", O_WRONLY | O_APPEND | O_CLOEXEC);
  gMessageAreas.fd = openat(gNode, "BOARDS.TXT", O_WRONLY | O_APPEND | O_CLOEXEC);
  if (gAreaControl.fd < 0 || gMessageAreas.fd < 0) Fail("setup files");
  if (flock(gAreaControl.fd, LOCK_EX) != 0 || flock(gMessageAreas.fd, LOCK_EX) != 0) Fail("flock");

  /* The record on the disk before the first entry byte. */
  if (cheap) {
    int created = 0;
    gRecord.fd = openat(gNode, "QUORVIEL.JNL", O_WRONLY | O_CLOEXEC);
    if (gRecord.fd < 0) {
      gRecord.fd = openat(gNode, "QUORVIEL.JNL", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (gRecord.fd < 0) Fail("QUORVIEL.JNL");
      created = 1;
    }
    struct stat before;
    if (fstat(gRecord.fd, &before) != 0) Fail("fstat");
    PutRecord(&gRecord, first, next);
    off_t length = lseek(gRecord.fd, 0, SEEK_CUR) + (off_t)gRecord.used;
    Flush(&gRecord);
    if (before.st_size > length && ftruncate(gRecord.fd, length) != 0) Fail("ftruncate");
    if (fdatasync(gRecord.fd) != 0) Fail("fdatasync");
    /* A record file made by this run needs its name on the disk too, once. */
    if (created) SyncNode();
  } else {
    gRecord.fd = CreateNew("QUORVIEL.JNL.NEW");
    PutRecord(&gRecord, first, next);
    Flush(&gRecord);
    if (fsync(gRecord.fd) != 0) Fail("fsync");
    close(gRecord.fd);
    if (renameat(gNode, "QUORVIEL.JNL.NEW", gNode, "QUORVIEL.JNL") != 0) Fail("rename");
    SyncNode();
  }

  /* The entries, and the new number, on the disk before the commit. */
  PutEntries(first);
  Out* number = &gList;
  number->used = 0;
  number->fd = CreateNew("START.NUMBER.NEW");
  if (cheap) {
    PutNumber(number, next);
    PUT_LITERAL(number, "\r\n");
    Flush(number);
    const int files[3] = {gAreaControl.fd, gMessageAreas.fd, number->fd};
    for (int i = 0; i < 3; ++i) {
      if (sync_file_range(files[i], 0, 0, SYNC_FILE_RANGE_WRITE) != 0) Fail("sync_file_range");
    }
    for (int i = 0; i < 3; ++i) {
      if (fdatasync(files[i]) != 0) Fail("fdatasync");
    }
  } else {
    if (fsync(gAreaControl.fd) != 0 || fsync(gMessageAreas.fd) != 0) Fail("fsync");
    PutNumber(number, next);
    PUT_LITERAL(number, "\r\n");
    Flush(number);
    if (fsync(number->fd) != 0) Fail("fsync");
  }
  close(number->fd);

  /* The commit, then the list goes and the record becomes the last run's. */
  if (renameat(gNode, "START.NUMBER.NEW", gNode, "START.NUMBER") != 0) Fail("rename");
  if (cheap) {
    if (unlinkat(gNode, "QUORVIEL.TMP", 0) != 0) Fail("unlink");
    if (pwrite(gRecord.fd, kIdleMark, sizeof kIdleMark - 1, 0) != (ssize_t)(sizeof kIdleMark - 1)) {
      Fail("pwrite");
    }
    close(gRecord.fd);
    SyncNode();
  } else {
    SyncNode();
    if (unlinkat(gNode, "QUORVIEL.TMP", 0) != 0) Fail("unlink");
    if (renameat(gNode, "QUORVIEL.JNL", gNode, "QUORVIEL.DON") != 0) Fail("rename");
    SyncNode();
  }
  close(gAreaControl.fd);
  close(gMessageAreas.fd);
  return 0;
}
