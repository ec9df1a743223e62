// The words of the command line: the arguments read as one line joined by
// blanks, split again at every run of bytes 1 to 32, whatever the shell
// made of them.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

// A pass over the words of the command line, in order.
struct CommandWords {
  int argc = 0;
  char** argv = nullptr;
  int argument = 1;    // the argument the next word is looked for in
  int32_t offset = 0;  // the byte of that argument the search goes on at
};

/// Takes the next word of the pass: stores it, cut at 255, in `word`, and
/// sets `cut` when it was longer. Returns false, with `word` empty, when no
/// word is left.
bool NextCommandWord(CommandWords& words, BoundedString& word, bool& cut);

/// Splits the command line into words as NextCommandWord does: stores the
/// number of words in `wordCount` and the first word, cut at 255, in
/// `first`.
void SplitCommandLine(int argc, char** argv, int32_t& wordCount, BoundedString& first);
