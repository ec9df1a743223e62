// The tags that get entries in a setup phase, in their order, packed into
// one string, as the phase gives them and as its record keeps them.
#pragma once

#include <cstdint>
#include <string>

#include "text/bounded_string.h"

// Each tag stored as a length byte and its characters (trimmed, as the
// entries have them).
struct EntryTags {
  std::string bytes;
  int32_t count = 0;
};

/// Appends `tag` to `tags`.
void AddEntryTag(EntryTags& tags, const BoundedString& tag);

/// Stores the tag at `offset` of `tags` in `tag` and moves `offset` past it;
/// false at the end.
bool NextEntryTag(const EntryTags& tags, size_t& offset, BoundedString& tag);

/// As NextEntryTag, but points `chars` at the tag's `length` bytes inside
/// `tags` instead of copying them; valid while `tags` is unchanged.
bool NextEntryTagBytes(const EntryTags& tags, size_t& offset, const unsigned char*& chars,
                       int32_t& length);
