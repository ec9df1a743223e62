// The tag table: a set of area tags kept by their keys in one flat byte
// arena and found through an open-addressing table of slots, with the one
// rule by which two tags are the same area (trimmed of blanks, a to z
// upper-cased), so that every set of tags the run keeps compares them alike.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "text/bounded_string.h"

/// A key as a table looks it up: its bytes and their hash. The eight bytes
/// after the 255 give the key's making room to store whole words.
struct TagKey {
  int32_t length = 0;
  uint32_t hash = 0;
  unsigned char chars[kStringCapacity + 8];
};

/// Makes `key` the area key of the `length` bytes (0 to 255) of `tag`: the
/// tag trimmed of blanks with a to z upper-cased, hashed. This is the one
/// rule by which tags are the same area: the list, the known areas and the
/// tags given an entry all compare by it.
void MakeTagKey(const unsigned char* tag, int32_t length, TagKey& key);

/// As MakeTagKey, of a BoundedString.
void MakeTagKey(const BoundedString& tag, TagKey& key);

/// Makes `key` the `length` bytes (0 to 255) as they are, hashed, for a set
/// that tells apart tags the area rule takes for one.
void MakeExactKey(const unsigned char* bytes, int32_t length, TagKey& key);

/// A set of keys that grows without a bound of its own: each key stored once
/// as a length byte and its bytes in one arena, found through slots of which
/// at most half are used, so every probe meets an empty slot. A key costs
/// its length and one byte, and two to four slots of eight bytes. Memory
/// the system cannot give, or a table past what 32-bit offsets reach, ends
/// the run with run-time error 203.
class TagTable {
 public:
  TagTable() = default;
  TagTable(const TagTable&) = delete;
  TagTable& operator=(const TagTable&) = delete;

  /// Forgets every key and gives back the memory.
  void Clear();

  /// Forgets every key but keeps the memory, for a table of about the same
  /// size to be filled again without the system's faulting its pages in anew.
  void Empty();

  /// Exchanges the keys and memory of this table and `other`.
  void Swap(TagTable& other);

  /// True when the table holds `key`. Changes nothing.
  bool Contains(const TagKey& key) const;

  /// Adds `key` unless the table holds it; true when it was added.
  bool Insert(const TagKey& key);

  /// Starts fetching the slot where a look-up of `key` begins, so that a
  /// Contains or Insert of it a little later finds it in the cache. Changes
  /// nothing.
  void Prefetch(const TagKey& key) const {
    if (!slots_.empty()) platform::PrefetchForReading(&slots_[key.hash & (slots_.size() - 1)]);
  }

  /// How many keys the table holds.
  int32_t Count() const { return count_; }

  /// The bytes the table's keys take in its arena, a length byte each
  /// included.
  int64_t KeyBytes() const { return static_cast<int64_t>(arena_.size()); }

  /// Makes room for `keys` keys of `bytes` arena bytes in all (as KeyBytes
  /// counts them), so that a table filled up to them never grows by a copy:
  /// a table whose final size is known holds no old and new arena or slots
  /// at once. A hint only: the table grows as usual past it.
  void Reserve(int32_t keys, int64_t bytes);

 private:
  struct Slot {
    int32_t at = 0;     // 0: empty; otherwise the key's offset in arena_ plus 1
    uint32_t hash = 0;  // the key's hash, so that a probe seldom reads the arena
  };

  int32_t Find(const TagKey& key) const;
  void Grow();

  std::vector<unsigned char> arena_;
  std::vector<Slot> slots_;  // a power of two of them, or none
  int32_t count_ = 0;
};
