// The new-area list file: read once when the scan begins, its lines kept in
// memory, and one appended line, in one write, per new tag.
#include "scan/new_area_list.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/run_statistics.h"
#include "stop/failure_exit.h"
#include "lines/named_files.h"
#include "node/node_directory.h"
#include "stop/io_error.h"
#include "lines/line_file.h"
#include "text/string_helpers.h"
#include "lines/whole_lines.h"

namespace {

// The lines in memory are bounded so that a huge list cannot make the run
// big: past either bound every tag is looked for by a pass over the file.
// The one set lives in static storage, so only the part in use takes memory.
constexpr uint32_t kMaxLines = 32768;
constexpr uint32_t kMaxSlots = 2 * kMaxLines;  // a power of two
constexpr uint32_t kMaxLineBytes = 512 * 1024;
constexpr uint32_t kFirstSlots = 64;

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

// One whole word of a line taken into its hash.
uint64_t HashWord(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// The hash's last step, over the bytes after the whole words, zero-padded
// to a word (0 when there are none).
uint32_t HashEnd(uint64_t hash, uint64_t last) {
  return static_cast<uint32_t>(((hash ^ last) * kMultiplier) >> 32);
}

// A hash of eight bytes at a time: a line's bytes are taken in whole words,
// and the last few as one word padded with zeros.
uint32_t HashOf(const unsigned char* chars, int32_t length) {
  uint64_t hash = static_cast<uint64_t>(length) * kMultiplier;
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, chars + i, sizeof word);
    hash = HashWord(hash, word);
  }
  uint64_t last = 0;
  std::memcpy(&last, chars + i, static_cast<size_t>(length - i));
  return HashEnd(hash, last);
}

// The distinct lines of the list: each stored once as a length byte and its
// characters, found through an open-addressing table of their offsets in
// which at most half the slots are used, so every probe sequence meets an
// empty slot.
class LineSet {
 public:
  void Clear() {
    used_ = 0;
    count_ = 0;
    slotCount_ = 0;
  }

  bool Contains(const unsigned char* chars, int32_t length, uint32_t hash) const {
    if (slotCount_ == 0) return false;
    return slots_[Find(chars, length, hash)] != 0;
  }

  // Adds the line unless it is there; false when the bounds do not allow it.
  bool Add(const unsigned char* chars, int32_t length, uint32_t hash) {
    Require(length >= 0 && length <= kStringCapacity);
    if (slotCount_ == 0) Rehash(kFirstSlots);
    uint32_t slot = Find(chars, length, hash);
    if (slots_[slot] != 0) return true;
    if (count_ + 1 > kMaxLines || used_ + 1 + static_cast<uint32_t>(length) > kMaxLineBytes) {
      return false;
    }
    if (2 * (count_ + 1) > slotCount_) {
      Rehash(2 * slotCount_);
      slot = Find(chars, length, hash);
    }
    slots_[slot] = used_ + 1;
    bytes_[used_] = static_cast<unsigned char>(length);
    std::memcpy(bytes_ + used_ + 1, chars, static_cast<size_t>(length));
    used_ += 1 + static_cast<uint32_t>(length);
    ++count_;
    CheckBounds();
    return true;
  }

 private:
  // Broken, the table would answer wrongly or probe past its slots, and the
  // list would gain duplicate lines or lose new ones.
  void CheckBounds() const {
    Require(slotCount_ >= kFirstSlots && slotCount_ <= kMaxSlots &&
            (slotCount_ & (slotCount_ - 1)) == 0);
    Require(count_ <= kMaxLines && 2 * count_ <= slotCount_ && used_ <= kMaxLineBytes);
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
    CheckBounds();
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

// The list of this run's scan, from OpenNewAreaList to CloseNewAreaList.
// The run lock makes the file the run's own, so what the run read and
// wrote is what the file holds.
struct ListState {
  bool open = false;
  BoundedString path;
  bool exists = false;
  // `lines` are exactly the lines a pass over the file would read. False
  // once they outgrew their bounds: a pass then looks for every tag.
  bool complete = true;
  // The file holds no Ctrl-Z and is empty or ends with CR LF (the start-up
  // repair leaves no unfinished last line, and every line added ends so),
  // so a line appended adds exactly that line to what a pass reads. Only a
  // file with a Ctrl-Z, which an append may cut or which may hide what is
  // appended, goes the way of the opens and passes of old.
  bool clean = true;
  // Opened at the first line added to a clean file and held to the end of
  // the scan; `size` is the file's size while it is open, -1 when unknown.
  LineFile appending;
  int64_t size = 0;
  LineSet lines;
};

ListState gList;

// A line of the list as the list tells tags apart, which is as the setup
// writer takes it: trimmed, with a to z upper-cased. A list written by this
// program holds such lines only; one left by an older one may not.
BoundedString KeyOfLine(BoundedString line) {
  TrimSpaces(line);
  return UpperCase(line);
}

// One pass over the list file, read as a line file. With `keep`, the lines
// in memory are made those of the file, as far as their bounds allow.
// Returns true when a line's key equals the `length` bytes of `tag`.
bool Pass(const unsigned char* tag, int32_t length, bool keep) {
  LineFile list;
  SetName(list, gList.path);
  OpenRead(list);
  IoCheck();
  if (keep) gList.lines.Clear();
  bool found = false;
  BoundedString line;
  while (ReadNextLine(list, line)) {
    BoundedString key = KeyOfLine(line);
    if (key.length == length && std::memcmp(key.chars, tag, static_cast<size_t>(length)) == 0) {
      found = true;
    }
    if (keep && gList.complete &&
        !gList.lines.Add(key.chars, key.length, HashOf(key.chars, key.length))) {
      gList.complete = false;
    }
  }
  // The read stops in front of a Ctrl-Z without taking it, or at the end
  // of the file: a byte left in the buffer is the Ctrl-Z.
  gList.clean = list.position >= list.end;
  Close(list);
  IoCheck();
  return found;
}

// Appends the line of `length` bytes and its CR LF, which `line` holds, to
// the clean list in one write. A line the disk took only in part is taken
// off again before the run stops: the list the next run takes up holds
// whole lines only.
void AppendToCleanList(const unsigned char* line, int32_t length) {
  LineFile& f = gList.appending;
  if (f.state != LineFileState::kWriting) {
    if (gList.exists) {
      OpenAppend(f);
      IoCheck();
      if (platform::FileSizeOf(f.handle, gList.size) != 0) gList.size = -1;
    } else {
      OpenWrite(f);
      IoCheck();
      gList.exists = true;
      gList.size = 0;
    }
  }
  int32_t count = length + 2;
  int32_t written = 0;
  int32_t code = platform::WriteFile(f.handle, line, count, written);
  // As for a line file: a device or pipe may take fewer bytes.
  if (code == 0 && written < count && !f.writeOutAtLineEnd) code = codes::kShortWrite;
  if (code != 0) {
    RecordIoError(code, gList.path, "writing");
    if (gList.size >= 0) platform::TruncateFile(f.handle, gList.size);
    IoCheck();
  }
  if (gList.size >= 0) gList.size += count;
}

// Appends `tag` to a list that holds a Ctrl-Z as a line file opened for
// appending does it (the open may cut the file at the Ctrl-Z), then reads
// the file again, since what a pass reads need not have gained the line.
void AppendToMarkedList(const unsigned char* tag, int32_t length) {
  Require(gList.appending.state != LineFileState::kWriting);
  LineFile list;
  SetName(list, gList.path);
  OpenAppend(list);
  IoCheck();
  // Taken after the open, which may have cut the file at a Ctrl-Z: cutting
  // back to the size before it would add zero bytes after the cut.
  int64_t wholeSize = SizeOfFile(gList.path);
  WriteText(list, TextOfBytes(tag, length));
  EndLine(list);
  if (PendingIoError == 0) Close(list);
  if (PendingIoError != 0 && wholeSize >= 0) {
    IoErrorDetail detail = PendingIoDetail;
    int32_t code = TakeIoError();
    CutFile(list.name, wholeSize);
    PendingIoError = code;
    PendingIoDetail = detail;
  }
  IoCheck();
  Pass(tag, length, gList.complete);
}

// `word` with every byte from a to z upper-cased; a Ctrl-Z among its bytes
// sets a bit of `marks`. A byte below 128 from a to z has its high bit set
// in `lower`, and loses 32; a Ctrl-Z gives a zero byte of `x`.
uint64_t UpperCasedWord(uint64_t word, uint64_t& marks) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t low7 = word & ~kHighBits;
  uint64_t fromA = low7 + (0x80 - 'a') * kOnes;
  uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;
  uint64_t lower = fromA & ~pastZ & ~word & kHighBits;
  word -= lower >> 2;
  uint64_t x = word ^ (kEndOfFileMark * kOnes);
  marks |= (x - kOnes) & ~x & kHighBits;
  return word;
}

}  // namespace

BoundedString NewAreaListPath() { return NodeDirectory() + Text("QUORVIEL.TMP"); }

void RepairNewAreaList() {
  BoundedString path = NewAreaListPath();
  if (!FileExists(path)) return;
  CutUnfinishedLastLine(path);
  IoCheck();
}

void OpenNewAreaList() {
  RepairNewAreaList();
  gList.path = NewAreaListPath();
  gList.exists = FileExists(gList.path);
  gList.complete = true;
  gList.clean = true;
  gList.size = 0;
  gList.lines.Clear();
  SetName(gList.appending, gList.path);
  if (gList.exists) Pass(nullptr, -1, true);
  gList.open = true;
}

void AddToNewAreaList(const unsigned char* tag, int32_t length) {
  Require(gList.open);
  Require(length >= 0 && length <= kStringCapacity);
  // The list holds the tag trimmed, as the setup writer takes it, so that
  // tags that differ only in their outer blanks are one line.
  while (length > 0 && tag[0] == ' ') {
    ++tag;
    --length;
  }
  while (length > 0 && tag[length - 1] == ' ') --length;
  // The tag is upper-cased as UpperCase does it, only a to z changing,
  // checked for Ctrl-Z and hashed a word at a time: the whole words taken
  // from the tag where it stands, the last bytes as one word padded with
  // zeros, which are neither a letter nor Ctrl-Z. The upper-cased line goes
  // into a buffer with room for its CR LF, so a tag already listed costs no
  // further copy.
  unsigned char line[kStringCapacity + 2 + 8];
  uint64_t marks = 0;
  uint64_t hash = static_cast<uint64_t>(length) * kMultiplier;
  const int32_t whole = length & ~7;
  for (int32_t i = 0; i < whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, tag + i, sizeof word);
    word = UpperCasedWord(word, marks);
    std::memcpy(line + i, &word, sizeof word);
    hash = HashWord(hash, word);
  }
  uint64_t last = 0;
  if (whole < length) {
    std::memcpy(&last, tag + whole, static_cast<size_t>(length - whole));
    last = UpperCasedWord(last, marks);
    std::memcpy(line + whole, &last, sizeof last);
  }
  bool holdsMark = marks != 0;
  if (holdsMark) return;
  const uint32_t hashed = HashEnd(hash, last);
  bool found = gList.complete ? gList.lines.Contains(line, length, hashed)
                              : Pass(line, length, false);
  if (found) return;
  RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
  if (!gList.clean) return AppendToMarkedList(line, length);
  line[length] = kCarriageReturn;
  line[length + 1] = kLineFeed;
  AppendToCleanList(line, length);
  if (gList.complete && !gList.lines.Add(line, length, hashed)) gList.complete = false;
}

void CloseNewAreaList() {
  Require(gList.open);
  gList.open = false;
  if (gList.appending.state == LineFileState::kWriting) {
    Close(gList.appending);
    IoCheck();
  }
  gList.lines.Clear();
}
