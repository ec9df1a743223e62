// The new-area list file: an appended line per new tag, and the lines of the
// file kept in memory so that a tag already listed costs no pass over it.
#include "scan/new_area_list.h"

#include <cstring>

#include "platform/file_system.h"
#include "scan/run_statistics.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"
#include "text/whole_lines.h"

namespace {

// The lines in memory are bounded so that a huge list cannot make the run
// big: past either bound the list is read from disk for every tag instead.
// The one set lives in static storage, so only the part in use takes memory.
constexpr uint32_t kMaxLines = 32768;
constexpr uint32_t kMaxSlots = 2 * kMaxLines;  // a power of two
constexpr uint32_t kMaxLineBytes = 512 * 1024;
constexpr uint32_t kFirstSlots = 64;

// The distinct lines of the list: each stored once as a length byte and its
// characters, found through an open-addressing table of their offsets in
// which at most half the slots are used.
class LineSet {
 public:
  void Clear() {
    used_ = 0;
    count_ = 0;
    slotCount_ = 0;
  }

  bool Contains(const unsigned char* chars, int32_t length) const {
    if (slotCount_ == 0) return false;
    return slots_[Find(chars, length, HashOf(chars, length))] != 0;
  }

  // Adds `line` unless it is there; false when the bounds do not allow it.
  bool Add(const BoundedString& line) {
    if (slotCount_ == 0) Rehash(kFirstSlots);
    uint32_t hash = HashOf(line.chars, line.length);
    uint32_t slot = Find(line.chars, line.length, hash);
    if (slots_[slot] != 0) return true;
    if (count_ + 1 > kMaxLines || used_ + 1 + line.length > kMaxLineBytes) return false;
    if (2 * (count_ + 1) > slotCount_) {
      Rehash(2 * slotCount_);
      slot = Find(line.chars, line.length, hash);
    }
    slots_[slot] = used_ + 1;
    bytes_[used_] = static_cast<unsigned char>(line.length);
    std::memcpy(bytes_ + used_ + 1, line.chars, static_cast<size_t>(line.length));
    used_ += 1 + line.length;
    ++count_;
    return true;
  }

 private:
  static uint32_t HashOf(const unsigned char* chars, int32_t length) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ chars[i]) * 16777619u;
    return hash;
  }

  // The slot holding the line, or the empty slot where it belongs.
  uint32_t Find(const unsigned char* chars, int32_t length, uint32_t hash) const {
    uint32_t mask = slotCount_ - 1;
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
      uint32_t entry = slots_[slot];
      if (entry == 0) return slot;
      const unsigned char* stored = bytes_ + entry - 1;
      if (stored[0] == length && std::memcmp(stored + 1, chars, stored[0]) == 0) return slot;
    }
  }

  // Empties a table of `slotCount` slots and enters every stored line again.
  void Rehash(uint32_t slotCount) {
    slotCount_ = slotCount;
    std::memset(slots_, 0, slotCount * sizeof slots_[0]);
    for (uint32_t at = 0; at < used_; at += 1 + bytes_[at]) {
      uint32_t slot = Find(bytes_ + at + 1, bytes_[at], HashOf(bytes_ + at + 1, bytes_[at]));
      slots_[slot] = at + 1;
    }
  }

  unsigned char bytes_[kMaxLineBytes];
  uint32_t slots_[kMaxSlots];  // 0: empty; otherwise the line's offset in bytes_ plus 1
  uint32_t used_ = 0;
  uint32_t count_ = 0;
  uint32_t slotCount_ = 0;
};

// What this program knows of one list file between calls.
struct ListMemory {
  BoundedString path;
  char systemPath[kStringCapacity + 1] = {};
  // `lines` are exactly the lines a pass over the file would read, for as
  // long as the file still has `identity`.
  bool valid = false;
  // The file holds no Ctrl-Z and is empty or ends with CR LF, so a line
  // appended to it adds exactly that line to what a pass reads.
  bool appendable = false;
  // Set once the lines would outgrow their bounds: the file is then read
  // from disk for every tag of the run.
  bool tooLarge = false;
  // The next tag compares the file on disk with `identity` before it uses
  // the lines; set at every block of the scan.
  bool checkDue = true;
  platform::FileIdentity identity;
  LineSet lines;
};

ListMemory gMemory;

// The list path of AddToNewAreaList, made once: the program directory does not change.
BoundedString gNewAreaListPath;
bool gNewAreaListPathKnown = false;

void Forget() {
  gMemory.valid = false;
  gMemory.appendable = false;
  gMemory.lines.Clear();
}

// True when the file at `path` is still the one whose lines are in memory.
bool StillSame(const char* path) {
  platform::FileIdentity now;
  return platform::IdentifyPath(path, now) && platform::SameIdentity(now, gMemory.identity);
}

// True when the disk file at `path` has `size` bytes, holds no Ctrl-Z and is
// empty or ends with CR LF. It is read without the list's own semantics,
// and a failure only means that the memory is not used.
bool EndsCleanly(const char* path, int64_t size) {
  int32_t handle = -1;
  if (platform::OpenFile(path, platform::FileAccess::kRead, handle) != 0) return false;
  bool clean = platform::IsDiskFile(handle);
  int64_t total = 0;
  unsigned char last[2] = {0, 0};
  unsigned char chunk[4096];
  while (clean) {
    int32_t got = 0;
    if (platform::ReadFile(handle, chunk, sizeof chunk, got) != 0) clean = false;
    if (!clean || got == 0) break;
    if (std::memchr(chunk, kEndOfFileMark, static_cast<size_t>(got)) != nullptr) clean = false;
    last[0] = got >= 2 ? chunk[got - 2] : last[1];
    last[1] = chunk[got - 1];
    total += got;
  }
  platform::CloseFile(handle);
  return clean && total == size &&
         (total == 0 || (last[0] == kCarriageReturn && last[1] == kLineFeed));
}

// After a pass that read the lines now in memory: they are used from now on
// when the file was the same before the pass (`before`) and after it.
void TrustPass(const char* path, bool identified, const platform::FileIdentity& before,
               bool complete) {
  if (!identified || !complete) return Forget();
  gMemory.identity = before;
  gMemory.appendable = EndsCleanly(path, before.size);
  gMemory.valid = StillSame(path);
  if (!gMemory.valid) Forget();
}

// After this program appended `tag` and its line end to the file (or created
// the file with it): the memory stays in use when it could follow the append
// and the file is the same one, grown by exactly that line.
void FollowAppend(const char* path, const BoundedString& tag, bool created) {
  platform::FileIdentity now;
  bool follows = gMemory.valid && gMemory.appendable && platform::IdentifyPath(path, now);
  if (follows) {
    int64_t grownFrom = created ? 0 : gMemory.identity.size;
    bool sameFile = created || (now.device == gMemory.identity.device &&
                                now.inode == gMemory.identity.inode);
    follows = sameFile && now.size == grownFrom + tag.length + 2;
  }
  if (follows && !gMemory.lines.Add(tag)) {
    gMemory.tooLarge = true;
    follows = false;
  }
  if (!follows) return Forget();
  gMemory.identity = now;
}

// Appends `tag` and its line end to the open `list`, then closes it. A line
// the disk took only in part (a full disk, a file-size limit) is taken off
// again, back to the `wholeSize` bytes the file had, before the run stops:
// the list the next run takes up holds whole lines only.
void WriteTagLine(LineFile& list, const BoundedString& tag, int32_t wholeSize) {
  WriteText(list, tag);
  EndLine(list);
  if (PendingIoError == 0) Close(list);
  if (PendingIoError != 0 && wholeSize >= 0) {
    int32_t code = TakeIoError();
    CutFile(list.name, wholeSize);
    PendingIoError = code;
  }
  IoCheck();
}

// The whole pass over the file, for a file not known to be unchanged: the
// lines read are kept in memory for the tags that follow.
void AddAfterPass(const BoundedString& path, const char* systemPath, const BoundedString& tag) {
  LineFile list;
  SetName(list, path);
  if (FileExists(path)) {
    Forget();
    platform::FileIdentity before;
    bool identified = platform::IdentifyPath(systemPath, before);
    bool complete = !gMemory.tooLarge;
    OpenRead(list);
    IoCheck();
    bool found = false;
    for (;;) {
      bool atEnd = AtEnd(list);
      IoCheck();
      if (atEnd) break;
      BoundedString line = ReadLine(list);
      IoCheck();
      if (line == tag) found = true;
      if (complete && !gMemory.lines.Add(line)) {
        gMemory.tooLarge = true;
        complete = false;
      }
    }
    Close(list);
    IoCheck();
    TrustPass(systemPath, identified, before, complete);
    if (found) return;
    RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
    OpenAppend(list);
    IoCheck();
    // Taken after the open, which may have cut the file at a Ctrl-Z: cutting
    // back to the size before it would add zero bytes after the cut.
    WriteTagLine(list, tag, SizeOfFile(path));
    FollowAppend(systemPath, tag, false);
  } else {
    Forget();
    RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
    OpenWrite(list);
    IoCheck();
    WriteTagLine(list, tag, 0);
    gMemory.valid = !gMemory.tooLarge;
    gMemory.appendable = true;
    FollowAppend(systemPath, tag, true);
  }
}

}  // namespace

BoundedString NewAreaListPath() { return NodeDirectory() + Text("QUORVIEL.TMP"); }

void RepairNewAreaList() {
  BoundedString path = NewAreaListPath();
  if (!FileExists(path)) return;
  CutUnfinishedLastLine(path);
  IoCheck();
}

void AddToNewAreaList(const BoundedString& tag) {
  if (!gNewAreaListPathKnown) {
    gNewAreaListPath = NewAreaListPath();
    gNewAreaListPathKnown = true;
  }
  AddToAreaListFile(gNewAreaListPath, tag);
}

void AddToAreaListFile(const BoundedString& path, const BoundedString& foundTag) {
  // The tag upper-cased as UpperCase does it, only a to z changing, into a
  // bare buffer: a tag already listed then costs no string copies.
  unsigned char upper[kStringCapacity];
  bool holdsMark = false;
  for (int32_t i = 0; i < foundTag.length; ++i) {
    unsigned char c = UpCaseChar(foundTag.chars[i]);
    holdsMark = holdsMark || c == kEndOfFileMark;
    upper[i] = c;
  }
  if (holdsMark) return;
  if (path.length != gMemory.path.length ||
      std::memcmp(path.chars, gMemory.path.chars, static_cast<size_t>(path.length)) != 0) {
    Forget();
    gMemory.tooLarge = false;
    gMemory.path = path;
    ToSystemName(path, gMemory.systemPath);
  }
  const char* systemPath = gMemory.systemPath;
  // The lines in memory are checked against the file at the first tag of
  // every block and before every line this program adds; a tag that is
  // already listed within a block trusts the last check.
  bool checked = false;
  if (gMemory.valid && gMemory.checkDue) {
    checked = true;
    if (!StillSame(systemPath)) Forget();
  }
  gMemory.checkDue = false;
  if (gMemory.valid && gMemory.lines.Contains(upper, foundTag.length)) return;
  BoundedString tag = TextOfBytes(upper, foundTag.length);
  if (gMemory.valid && !checked && !StillSame(systemPath)) Forget();
  if (!gMemory.valid) return AddAfterPass(path, systemPath, tag);
  // The file is unchanged and lacks the tag, exactly what a pass would find.
  RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
  LineFile list;
  SetName(list, path);
  OpenAppend(list);
  IoCheck();
  // A file known to hold no Ctrl-Z kept its size through the open; any other
  // may have been cut at one, and is measured again.
  int32_t wholeSize = !gMemory.appendable ? SizeOfFile(path)
                      : gMemory.identity.size <= 2147483647
                          ? static_cast<int32_t>(gMemory.identity.size)
                          : -1;
  WriteTagLine(list, tag, wholeSize);
  FollowAppend(systemPath, tag, false);
}

void RecheckNewAreaList() { gMemory.checkDue = true; }
