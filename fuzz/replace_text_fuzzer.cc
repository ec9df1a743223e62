// Fuzz target for ReplaceText with the text, the search text and the
// replacement all taken from the input: it must end, keep within 255
// characters, agree with the rules, and leave no occurrence of the search
// text behind when the replacement itself holds none.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "reference_rules.h"
#include "text/string_helpers.h"

namespace {

// Half of the length bytes give short texts, where matches are likely.
size_t LengthFrom(uint8_t b) { return b < 128 ? b % 12 : b - 128; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  size_t searchLength = LengthFrom(input.Byte());
  size_t replacementLength = input.Byte();
  std::string search = input.Bytes(searchLength);
  std::string replacement = input.Bytes(replacementLength);
  std::string text = input.Rest().substr(0, 255);

  BoundedString result = fuzz::Bounded(text);
  ReplaceText(result, fuzz::Bounded(search), fuzz::Bounded(replacement));
  std::string got = fuzz::Str(result);  // fails the check for a length outside 0 to 255

  const std::string shownCall = "ReplaceText(" + fuzz::Shown(text) + ", " + fuzz::Shown(search) +
                                ", " + fuzz::Shown(replacement) + ")";
  bool ended = true;
  std::string expected = reference::ReplaceText(text, search, replacement, ended);
  if (!ended) fuzz::Fail("%s: by the rules the passes do not end", shownCall.c_str());
  if (got != expected) {
    fuzz::Fail("%s gave %s, the rules give %s", shownCall.c_str(), fuzz::Shown(got).c_str(),
               fuzz::Shown(expected).c_str());
  }
  bool textHolds = !search.empty() && reference::HoldsIgnoringCase(text, search);
  if (!textHolds && got != text) {
    fuzz::Fail("%s changed a text that holds no occurrence", shownCall.c_str());
  }
  // Each pass searches the whole text again, also after a cut at 255, so
  // the passes only stop when no occurrence is left.
  if (!search.empty() && !reference::HoldsIgnoringCase(replacement, search) &&
      reference::HoldsIgnoringCase(got, search)) {
    fuzz::Fail("%s left an occurrence in %s", shownCall.c_str(), fuzz::Shown(got).c_str());
  }
  return 0;
}
