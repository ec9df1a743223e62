// The packed tags of a setup phase.
#include "setup/entry_tags.h"

#include <cstring>

#include "stop/require.h"

void AddEntryTag(EntryTags& tags, const BoundedString& tag) {
  tags.bytes.push_back(static_cast<char>(tag.length));
  tags.bytes.append(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
  ++tags.count;
}

bool NextEntryTag(const EntryTags& tags, size_t& offset, BoundedString& tag) {
  if (offset >= tags.bytes.size()) return false;
  size_t length = static_cast<unsigned char>(tags.bytes[offset]);
  // A stored tag runs past the end only when the bytes were not made by
  // AddEntryTag; the entries would then be wrong.
  Require(length <= tags.bytes.size() - offset - 1);
  tag.length = static_cast<int32_t>(length);
  std::memcpy(tag.chars, tags.bytes.data() + offset + 1, length);
  offset += 1 + length;
  return true;
}
