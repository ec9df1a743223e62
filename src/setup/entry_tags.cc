// The packed tags of a setup phase.
#include "setup/entry_tags.h"

#include <cstring>

#include "stop/require.h"

void AddEntryTag(EntryTags& tags, const BoundedString& tag) {
  tags.bytes.push_back(static_cast<char>(tag.length));
  tags.bytes.append(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
  ++tags.count;
}

bool NextEntryTagBytes(const EntryTags& tags, size_t& offset, const unsigned char*& chars,
                       int32_t& length) {
  if (offset >= tags.bytes.size()) return false;
  size_t stored = static_cast<unsigned char>(tags.bytes[offset]);
  // A stored tag runs past the end only when the bytes were not made by
  // AddEntryTag; the entries would then be wrong.
  Require(stored <= tags.bytes.size() - offset - 1);
  chars = reinterpret_cast<const unsigned char*>(tags.bytes.data()) + offset + 1;
  length = static_cast<int32_t>(stored);
  offset += 1 + stored;
  return true;
}

bool NextEntryTag(const EntryTags& tags, size_t& offset, BoundedString& tag) {
  const unsigned char* chars = nullptr;
  int32_t length = 0;
  if (!NextEntryTagBytes(tags, offset, chars, length)) return false;
  tag.length = length;
  std::memcpy(tag.chars, chars, static_cast<size_t>(length));
  return true;
}
