// The command line's words, taken one pass at a time, so that no list of
// names is kept.
#include "run/command_words.h"

namespace {

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

bool NextCommandWord(CommandWords& words, BoundedString& word, bool& cut) {
  word = BoundedString();
  cut = false;
  // Each argument ends a word, as the blank joining it to the next would.
  for (; words.argument < words.argc; ++words.argument, words.offset = 0) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(words.argv[words.argument]);
    int32_t at = words.offset;
    while (c[at] != 0 && IsSeparator(c[at])) ++at;
    if (c[at] == 0) continue;
    for (; c[at] != 0 && !IsSeparator(c[at]); ++at) {
      if (word.length < kStringCapacity) {
        word.chars[word.length++] = c[at];
      } else {
        cut = true;
      }
    }
    words.offset = at;
    return true;
  }
  return false;
}

void SplitCommandLine(int argc, char** argv, int32_t& wordCount, BoundedString& first) {
  CommandWords words{argc, argv};
  BoundedString word;
  bool cut = false;
  wordCount = 0;
  first = BoundedString();
  while (NextCommandWord(words, word, cut)) {
    if (wordCount == 0) first = word;
    if (wordCount < INT32_MAX) ++wordCount;
  }
}
