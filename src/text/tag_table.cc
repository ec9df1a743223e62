// The tag table and the area key: keys made a word at a time, kept in one
// arena, found through slots that carry each key's hash.
#include "text/tag_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "platform/run_codes.h"
#include "stop/failure_exit.h"
#include "stop/require.h"

namespace {

constexpr unsigned char kBlank = ' ';

// A table's first slots; they double whenever more than half would be used.
constexpr int32_t kFirstSlots = 64;
// The most slots a table may have: twice that is past a signed 32-bit count.
constexpr int32_t kMostSlots = int32_t{1} << 30;

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

// The run's own start of every hash: tags come from other nodes, and a
// packet whose tags all fall on one slot would make each look-up walk them.
// Taken once, before any tag is keyed, so that keying asks nothing more.
const uint64_t kSeed = platform::UnforeseeableValue();

// One whole word of a key taken into its hash.
uint64_t HashWord(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// `word` with every byte from a to z upper-cased. A byte below 128 from a
// to z has its high bit set in `lower`, and loses 32; no byte carries into
// the next, since each sum stays below 256.
uint64_t UpperCasedWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  const uint64_t low7 = word & ~kHighBits;
  const uint64_t fromA = low7 + (0x80 - 'a') * kOnes;
  const uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;
  const uint64_t lower = fromA & ~pastZ & ~word & kHighBits;
  return word - (lower >> 2);
}

// Copies the `length` bytes into `key`, upper-cased when `fold`, and hashes
// them eight at a time: the whole words read where they stand, the last
// bytes as one word padded with zeros, which are no letter. The padded word
// is stored whole, into the eight bytes of room behind the 255.
template <bool fold>
void MakeKey(const unsigned char* bytes, int32_t length, TagKey& key) {
  Require(length >= 0 && length <= kStringCapacity);
  uint64_t hash = (static_cast<uint64_t>(length) * kMultiplier) ^ kSeed;
  const int32_t whole = length & ~7;
  for (int32_t i = 0; i < whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (fold) word = UpperCasedWord(word);
    std::memcpy(key.chars + i, &word, sizeof word);
    hash = HashWord(hash, word);
  }
  uint64_t last = 0;
  if (whole < length) std::memcpy(&last, bytes + whole, static_cast<size_t>(length - whole));
  if (fold) last = UpperCasedWord(last);
  std::memcpy(key.chars + whole, &last, sizeof last);
  key.length = length;
  key.hash = static_cast<uint32_t>(((hash ^ last) * kMultiplier) >> 32);
}

}  // namespace

void MakeTagKey(const unsigned char* tag, int32_t length, TagKey& key) {
  Require(length >= 0 && length <= kStringCapacity);
  while (length > 0 && tag[0] == kBlank) {
    ++tag;
    --length;
  }
  while (length > 0 && tag[length - 1] == kBlank) --length;
  MakeKey<true>(tag, length, key);
}

void MakeTagKey(const BoundedString& tag, TagKey& key) { MakeTagKey(tag.chars, tag.length, key); }

void MakeExactKey(const unsigned char* bytes, int32_t length, TagKey& key) {
  MakeKey<false>(bytes, length, key);
}

void TagTable::Clear() {
  std::vector<unsigned char>().swap(arena_);
  std::vector<Slot>().swap(slots_);
  count_ = 0;
}

void TagTable::Empty() {
  arena_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot());
  count_ = 0;
}

void TagTable::Swap(TagTable& other) {
  arena_.swap(other.arena_);
  slots_.swap(other.slots_);
  std::swap(count_, other.count_);
}

bool TagTable::Contains(const TagKey& key) const {
  if (count_ == 0) return false;
  return slots_[static_cast<size_t>(Find(key))].at != 0;
}

bool TagTable::Insert(const TagKey& key) {
  Require(key.length >= 0 && key.length <= kStringCapacity);
  if (slots_.empty()) Grow();
  int32_t slot = Find(key);
  if (slots_[static_cast<size_t>(slot)].at != 0) return false;
  // At most half the slots are used once this key is in.
  if (count_ >= static_cast<int32_t>(slots_.size() / 2)) {
    Grow();
    slot = Find(key);
  }
  // Offsets are signed 32-bit values: the key's, plus 1, and the arena's
  // size after it must stay within them.
  const int32_t at = static_cast<int32_t>(arena_.size());
  if (at > INT32_MAX - 1 - key.length) RunError(codes::kHeapOverflow);
  arena_.push_back(static_cast<unsigned char>(key.length));
  arena_.insert(arena_.end(), key.chars, key.chars + key.length);
  slots_[static_cast<size_t>(slot)] = {at + 1, key.hash};
  ++count_;
  // Broken, a probe could find no empty slot, or an offset would be wrong.
  Require(2 * static_cast<int64_t>(count_) <= static_cast<int64_t>(slots_.size()) &&
          arena_.size() <= static_cast<size_t>(INT32_MAX));
  return true;
}

// The slot holding `key`, or the empty slot where it belongs. The slots are
// a power of two, so the probe wraps by its mask.
int32_t TagTable::Find(const TagKey& key) const {
  const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
  const unsigned char* const arena = arena_.data();
  for (uint32_t slot = key.hash & mask;; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.at == 0) return static_cast<int32_t>(slot);
    if (s.hash != key.hash) continue;
    const unsigned char* stored = arena + (s.at - 1);
    if (stored[0] == key.length && std::memcmp(stored + 1, key.chars, stored[0]) == 0) {
      return static_cast<int32_t>(slot);
    }
  }
}

void TagTable::Reserve(int32_t keys, int64_t bytes) {
  if (keys > kMostSlots / 2) keys = kMostSlots / 2;
  if (keys > 0) {
    int64_t wanted = slots_.empty() ? kFirstSlots : static_cast<int64_t>(slots_.size());
    while (wanted < 2 * static_cast<int64_t>(keys)) wanted *= 2;
    // Each Grow doubles the slots; from empty the first one makes kFirstSlots.
    while (static_cast<int64_t>(slots_.size()) < wanted) Grow();
  }
  if (bytes > INT32_MAX) bytes = INT32_MAX;
  if (bytes > static_cast<int64_t>(arena_.capacity())) arena_.reserve(static_cast<size_t>(bytes));
}

// Doubles the slots (or makes the first ones) and enters every key again
// by its hash, which its slot carries: the arena is not read.
void TagTable::Grow() {
  const int32_t old = static_cast<int32_t>(slots_.size());
  if (old >= kMostSlots) RunError(codes::kHeapOverflow);
  const int32_t next = old == 0 ? kFirstSlots : 2 * old;
  std::vector<Slot> grown(static_cast<size_t>(next));
  const uint32_t mask = static_cast<uint32_t>(next) - 1;
  for (const Slot& s : slots_) {
    if (s.at == 0) continue;
    uint32_t slot = s.hash & mask;
    while (grown[slot].at != 0) slot = (slot + 1) & mask;
    grown[slot] = s;
  }
  slots_.swap(grown);
}
