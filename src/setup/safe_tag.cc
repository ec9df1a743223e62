// The unsafe-tag rule: a tag that could point a path elsewhere, or add words
// or lines to a setup file, gets no entry.
#include "setup/safe_tag.h"

bool IsSafeTag(const BoundedString& tag) {
  if (tag == Text(".") || tag == Text("..")) return false;
  for (int32_t i = 0; i < tag.length; ++i) {
    unsigned char c = tag.chars[i];
    if (c < 33 || c == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?')
      return false;
  }
  return true;
}
