// The new-area list file: read once when the scan begins, its lines kept in
// memory, and the new lines of each block appended in one write.
#include "scan/new_area_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/run_statistics.h"
#include "stop/failure_exit.h"
#include "lines/named_files.h"
#include "stop/io_error.h"
#include "lines/line_file.h"
#include "text/string_helpers.h"
#include "lines/whole_lines.h"

namespace {

// The set's first table; it doubles whenever it would be more than half full.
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
// empty slot. Both grow with the lines, without a bound of their own: a line
// takes its length and one byte, and two to four slots of four bytes. Memory
// the system cannot give ends the run with its run-time error.
class LineSet {
 public:
  void Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
  }

  bool Contains(const unsigned char* chars, int32_t length, uint32_t hash) const {
    if (slots_.empty()) return false;
    return slots_[Find(chars, length, hash)] != 0;
  }

  // Adds the line unless it is there.
  void Add(const unsigned char* chars, int32_t length, uint32_t hash) {
    Require(length >= 0 && length <= kStringCapacity);
    if (slots_.empty()) Rehash(kFirstSlots);
    uint32_t slot = Find(chars, length, hash);
    if (slots_[slot] != 0) return;
    // Offsets are kept in 32 bits: no run scans more than 2 GiB - 1 bytes
    // of one packet, but a run may scan many.
    if (bytes_.size() + 1 + static_cast<size_t>(length) >= UINT32_MAX) RunError(codes::kHeapOverflow);
    if (2 * (static_cast<uint64_t>(count_) + 1) > slots_.size()) {
      Rehash(static_cast<uint32_t>(2 * slots_.size()));
      slot = Find(chars, length, hash);
    }
    slots_[slot] = static_cast<uint32_t>(bytes_.size()) + 1;
    bytes_.push_back(static_cast<unsigned char>(length));
    bytes_.insert(bytes_.end(), chars, chars + length);
    ++count_;
    CheckBounds();
  }

 private:
  // Broken, the table would answer wrongly or probe past its slots, and the
  // list would gain duplicate lines or lose new ones.
  void CheckBounds() const {
    const size_t slotCount = slots_.size();
    Require(slotCount >= kFirstSlots && (slotCount & (slotCount - 1)) == 0);
    Require(2 * static_cast<uint64_t>(count_) <= slotCount && bytes_.size() < UINT32_MAX);
  }

  // The slot holding the line, or the empty slot where it belongs.
  uint32_t Find(const unsigned char* chars, int32_t length, uint32_t hash) const {
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    const unsigned char* const bytes = bytes_.data();
    for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
      uint32_t entry = slots_[slot];
      if (entry == 0) return slot;
      const unsigned char* stored = bytes + entry - 1;
      if (stored[0] == length && std::memcmp(stored + 1, chars, stored[0]) == 0) return slot;
    }
  }

  // Makes a table of `slotCount` empty slots and enters every stored line again.
  void Rehash(uint32_t slotCount) {
    Require(slotCount != 0 && slotCount <= (1u << 31));
    slots_.assign(slotCount, 0);
    CheckBounds();
    const size_t used = bytes_.size();
    for (size_t at = 0; at < used; at += 1 + bytes_[at]) {
      const unsigned char* line = bytes_.data() + at;
      uint32_t slot = Find(line + 1, line[0], HashOf(line + 1, line[0]));
      slots_[slot] = static_cast<uint32_t>(at) + 1;
    }
  }

  std::vector<unsigned char> bytes_;
  std::vector<uint32_t> slots_;  // 0: empty; otherwise the line's offset in bytes_ plus 1
  uint32_t count_ = 0;
};

// The list of this run's scan, from OpenNewAreaList to CloseNewAreaList.
// The run lock makes the file the run's own, so what the run read and
// wrote is what the file holds: the start-up repair leaves it empty or
// ending with CR LF, and every line added ends so, so a line appended adds
// exactly that line to what a pass reads.
struct ListState {
  bool open = false;
  BoundedString path;
  bool exists = false;
  // Opened at the first lines written and held to the end of the scan;
  // `size` is the file's size while it is open.
  int32_t handle = -1;
  int64_t size = 0;
  // The lines added since the list was last written, each with its CR LF,
  // waiting for the end of the block.
  std::string pending;
  // Exactly the lines a pass over the file, with `pending` after it, would read.
  LineSet lines;
  // A preview's scan: the file is only read, and the lines that would be
  // appended are kept here.
  bool inMemory = false;
  std::string kept;
};

ListState gList;

// A line of the list as the list tells tags apart, which is as the setup
// writer takes it: trimmed, with a to z upper-cased. A list written by this
// program holds such lines only; one left by an older one may not.
BoundedString KeyOfLine(BoundedString line) {
  TrimSpaces(line);
  return UpperCase(line);
}

// One pass over the list file: the lines in memory are made those of the file.
void Pass() {
  NewAreaListPass pass;
  OpenListPass(pass);
  gList.lines.Clear();
  BoundedString line;
  while (NextListLine(pass, line)) {
    BoundedString key = KeyOfLine(line);
    gList.lines.Add(key.chars, key.length, HashOf(key.chars, key.length));
  }
  CloseListPass(pass);
}

// Appends the pending lines to the list in one write, never cutting the
// file anywhere first: its bytes are data, a Ctrl-Z among them too. Lines
// the disk took only in part are taken off again before the run stops: the
// list the next run takes up holds whole lines only.
void WritePending() {
  if (gList.pending.empty()) return;
  if (gList.inMemory) {
    gList.kept += gList.pending;
    gList.pending.clear();
    return;
  }
  if (gList.handle < 0) {
    const platform::FileAccess access =
        gList.exists ? platform::FileAccess::kAppend : platform::FileAccess::kCreate;
    const char* refusal = nullptr;
    int32_t code = OpenByName(gList.path, access, gList.handle, &refusal);
    if (code != 0) {
      gList.handle = -1;
      SetOpenFailure(code, gList.path, OpeningOperation(access), refusal);
      IoCheck();
    }
    gList.exists = true;
    bool regular = false;
    platform::FileIdentity identity;
    code = platform::QueryOpenFile(gList.handle, regular, gList.size, identity);
    if (code != 0) SetIoError(code, gList.path, "reading");
    IoCheck();
  }
  // A block's lines are far fewer bytes than the block.
  Require(gList.pending.size() <= static_cast<size_t>(INT32_MAX));
  const int32_t count = static_cast<int32_t>(gList.pending.size());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(gList.pending.data());
  int32_t written = 0;
  int32_t code = platform::WriteFile(gList.handle, bytes, count, written);
  // The list is a kept file, so a regular file: a short write is a failure.
  if (code == 0 && written < count) code = codes::kShortWrite;
  if (code != 0) {
    SetIoError(code, gList.path, "writing");
    // The file keeps the whole lines the disk took. No tag holds a CR, so
    // every CR ends a line, and its LF follows it.
    int32_t whole = 0;
    for (int32_t i = 0; i + 1 < written; ++i) {
      if (bytes[i] == kCarriageReturn) whole = i + 2;
    }
    platform::TruncateFile(gList.handle, gList.size + whole);
    gList.pending.clear();
    IoCheck();
  }
  gList.pending.clear();
  gList.size += count;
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

void RepairNewAreaList() {
  BoundedString path = NewAreaListPath();
  if (!FileExists(path)) return;
  // What follows the last CR LF is a line whose write a stopped run did not
  // finish: the start of a tag of the block it was scanning. It is cut off,
  // so that no tag appended now runs on from it; the packet's next run
  // finds that tag again and lists it whole.
  TakeOffUnfinishedLastLine(path);
  IoCheck();
}

void KeepNewAreaListInMemory() {
  gList.inMemory = true;
  gList.kept.clear();
}

const std::string& NewAreaLinesKept() { return gList.kept; }

void OpenNewAreaList() {
  if (!gList.inMemory) RepairNewAreaList();
  gList.path = NewAreaListPath();
  gList.exists = FileExists(gList.path);
  gList.handle = -1;
  gList.size = 0;
  gList.pending.clear();
  gList.lines.Clear();
  if (gList.exists) Pass();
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
  if (gList.lines.Contains(line, length, hashed)) return;
  RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
  line[length] = kCarriageReturn;
  line[length + 1] = kLineFeed;
  gList.pending.append(reinterpret_cast<const char*>(line), static_cast<size_t>(length) + 2);
  gList.lines.Add(line, length, hashed);
}

void WriteNewAreaLines() {
  Require(gList.open);
  WritePending();
}

void CloseNewAreaList() {
  Require(gList.open);
  WritePending();
  gList.open = false;
  if (gList.handle >= 0) {
    int32_t code = platform::CloseFile(gList.handle);
    gList.handle = -1;
    if (code != 0) SetIoError(code, gList.path, "closing");
    IoCheck();
  }
  gList.lines.Clear();
}
