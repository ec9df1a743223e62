// The std::string models of the text rules, kept as plain as possible:
// speed does not matter here, only that each rule can be checked by eye.
#include "reference_rules.h"

namespace reference {
namespace {

constexpr char kBlank = ' ';
constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

void CutToCapacity(std::string& text) {
  if (text.size() > kCapacity) text.resize(kCapacity);
}

// The index of the first occurrence of `search` at or after `from`, without
// case; std::string::npos when there is none.
size_t FindIgnoringCase(const std::string& text, const std::string& search, size_t from) {
  // Upper changes no byte count, so an index found in the upper-case copy is valid in the original
  // text too.
  return Upper(text).find(Upper(search), from);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    // The range is tested by hand instead of with toupper, so the result does not depend on the
    // locale and bytes above 127 stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> ReadLines(const std::string& bytes, bool lineFeedEnds) {
  std::vector<std::string> lines;
  size_t p = 0;
  const size_t n = bytes.size();
  // A Ctrl-Z right after a line end adds no empty line, while "ab" before a Ctrl-Z still yields
  // the line "ab".
  while (p < n && bytes[p] != kCtrlZ) {
    std::string line;
    while (p < n && bytes[p] != kCr && bytes[p] != kCtrlZ && !(lineFeedEnds && bytes[p] == kLf)) {
      // Bytes past the capacity are dropped but still consumed, so an overlong line stays one line
      // instead of spilling into the next.
      if (line.size() < kCapacity) line += bytes[p];
      ++p;
    }
    if (p < n && bytes[p] == kCr) {
      ++p;
      if (p < n && bytes[p] == kLf) ++p;
    } else if (p < n && bytes[p] == kLf) {
      ++p;
    }
    lines.push_back(line);
  }
  return lines;
}

bool TakeNumber(const std::string& text, int32_t& number) {
  // Every return of false leaves the number at 0, since it is stored only at the very end.
  number = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == kBlank) ++i;
  if (i == text.size()) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  bool hexadecimal = i < text.size() && text[i] == '$';
  // All the rest must be digits, so a blank behind the number makes it invalid.
  digits = text.substr(hexadecimal ? i + 1 : i);
  if (digits.empty()) return false;
  int64_t value = 0;
  if (hexadecimal) {
    for (char c : digits) {
      if (HexValue(c) < 0) return false;
    }
    // Leading zeros do not count towards the eight digits that fit in 32 bits: "$0000000001" is 1,
    // but "$100000000" is refused.
    size_t significant = digits.find_first_not_of('0');
    if (significant != std::string::npos && digits.size() - significant > 8) return false;
    for (char c : digits) value = value * 16 + HexValue(c);
    // "$FFFFFFFF" becomes -1 here, and a minus sign then turns it into 1.
    value = static_cast<int32_t>(static_cast<uint32_t>(value));  // 32 bits, two's complement
  } else {
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
      // Testing after each digit keeps the 64-bit value from overflowing on long input. The
      // negative limit is one higher, so that -2147483648 is accepted.
      if (value > (negative ? 2147483648 : 2147483647)) return false;
    }
  }
  if (negative) value = -value;
  // Negating "$80000000" gives 2147483648, which the mask and casts wrap back to -2147483648.
  number = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
  return true;
}

bool HoldsIgnoringCase(const std::string& text, const std::string& search) {
  return FindIgnoringCase(text, search, 0) != std::string::npos;
}

std::string ReplaceText(const std::string& text, const std::string& search,
                        const std::string& replacement, bool& ended, long maxPasses, bool* cut) {
  ended = true;
  bool cutHere = false;
  if (cut == nullptr) cut = &cutHere;
  *cut = false;
  // The lambda hides the function of the same name, which is why its body calls that one with the
  // namespace in front.
  auto CutToCapacity = [cut](std::string& t) {
    if (t.size() > kCapacity) *cut = true;
    reference::CutToCapacity(t);
  };
  std::string t = text;
  if (search.empty()) return t;
  // Starting over after each replacement would never end here: "a" replaced by "aa" always leaves
  // another "a".
  if (HoldsIgnoringCase(replacement, search)) {
    size_t from = 0;
    for (;;) {
      size_t p = FindIgnoringCase(t, search, from);
      if (p == std::string::npos) return t;
      t = t.substr(0, p) + replacement + t.substr(p + search.size());
      CutToCapacity(t);
      // A cut can leave this index beyond the end of the text; the next find then returns npos and
      // the loop ends.
      from = p + replacement.size();
    }
  }
  for (long pass = 0; pass < maxPasses; ++pass) {
    // Searching from the start also catches occurrences that a replacement creates: removing "ab"
    // from "aabb" leaves "ab", which the next pass removes.
    size_t p = FindIgnoringCase(t, search, 0);
    if (p == std::string::npos) return t;
    t = t.substr(0, p) + replacement + t.substr(p + search.size());
    CutToCapacity(t);
  }
  ended = false;
  return t;
}

std::string FillTemplate(const std::string& text, const std::string& tag,
                         const std::string* number, bool& cut) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    // Near the end substr returns fewer than six characters, which cannot match, so they are
    // copied one by one.
    if (Upper(text.substr(at, 6)) == "$NAME$") {
      out += tag;
      at += 6;
    } else if (number != nullptr && Upper(text.substr(at, 8)) == "$NUMBER$") {
      out += *number;
      at += 8;
    } else {
      out += text[at++];
    }
  }
  cut = out.size() > kCapacity;
  CutToCapacity(out);
  return out;
}

bool EntryFits(const std::string& tag, const std::string& echo, const std::string& protect,
               int32_t number) {
  // The 11 is the length of "   NAME    ", so a tag may have at most 244 characters.
  if (tag.empty() || 11 + tag.size() > kCapacity) return false;
  const std::string digits = std::to_string(number);
  bool echoCut = false;
  bool protectCut = false;
  std::string e = FillTemplate(echo, tag, &digits, echoCut);
  // Without a number, "$NUMBER$" stays in the protect text as written and counts towards its
  // length.
  std::string p = FillTemplate(protect, tag, nullptr, protectCut);
  return !echoCut && !protectCut && 5 + e.size() <= kCapacity && 8 + p.size() <= kCapacity;
}

std::vector<std::string> ScanBlock(const std::string& block, bool* cut, std::string* cutTag) {
  // The length is given because the pattern starts with a zero byte, at which a plain C string
  // would end.
  static const std::string kPattern("\0AREA:", 6);
  std::vector<std::string> tags;
  if (cut != nullptr) *cut = false;
  const size_t n = block.size();
  size_t p = 0;
  while (p + 6 <= n) {
    if (block.compare(p, 6, kPattern) != 0) {
      ++p;
      continue;
    }
    std::string tag;
    size_t q = p + 6;
    while (q < n && block[q] != kCr) {
      if (tag.size() < kCapacity) tag += block[q];
      ++q;
    }
    if (q == n) {
      if (cut != nullptr) *cut = true;
      if (cutTag != nullptr) *cutTag = tag;
      break;
    }
    tags.push_back(tag);
    // This skips the CR and whatever byte follows it, so a pattern whose zero byte stands directly
    // behind the CR is missed.
    p = q + 2;
  }
  return tags;
}

void ApplyControlLine(ControlValues& settings, const std::string& line,
                      const std::string& programDirectory) {
  // The cut comes before the trim, so leading blanks use up part of the 255 characters.
  std::string trimmed = Trim(line.substr(0, kCapacity));
  // A line holding a NUL byte is a mistake of the file: it sets nothing.
  if (trimmed.empty() || trimmed[0] == '%' || trimmed.find('\0') != std::string::npos) return;
  size_t blank = trimmed.find(kBlank);
  // A keyword without a value sets nothing and keeps any earlier setting.
  if (blank == std::string::npos) return;
  std::string keyword = Upper(trimmed.substr(0, blank));
  std::string value = Trim(trimmed.substr(blank + 1));
  for (size_t k = 0; k < kKeywords.size(); ++k) {
    if (keyword != kKeywords[k]) continue;
    // The three file names get the node directory for $DEFPATH$.
    if (keyword == "LOG" || keyword == "AREACONTROL" || keyword == "MESSAGEAREAS") {
      bool ended = true;
      value = ReplaceText(value, "$DEFPATH$", programDirectory, ended);
    }
    if (keyword == "LOG") settings.logEnabled = true;
    // A later line with the same keyword replaces the earlier value.
    settings.values[k] = value;
    return;
  }
}

}  // namespace reference
