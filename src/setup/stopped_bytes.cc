// The search for a stopped setup phase's bytes in a setup file.
#include "setup/stopped_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "setup/entry_format.h"
#include "setup/line_walk.h"

namespace {

// The offsets in `expected` after which another writer may have gone on:
// after every line outside a block, and after a block's AREAEND line.
std::vector<int64_t> UnitEnds(const std::string& expected) {
  std::vector<int64_t> ends;
  bool inBlock = false;
  size_t begin = 0;
  while (begin < expected.size()) {
    size_t lineFeed = expected.find('\n', begin);
    if (lineFeed == std::string::npos) break;
    size_t end = lineFeed + 1;
    std::string_view line(expected.data() + begin, lineFeed - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "AREABEGIN") {
      inBlock = true;
    } else if (line == "AREAEND") {
      inBlock = false;
      ends.push_back(static_cast<int64_t>(end));
    } else if (!inBlock) {
      ends.push_back(static_cast<int64_t>(end));
    }
    begin = end;
  }
  return ends;
}

// The fixed text each kind of entry starts with, before any value of its
// own: an ECHO line's head, a PROTECT line's, and a block's AREABEGIN line
// with the head of its NAME line.
const std::array<std::string_view, 3>& EntryStarts() {
  static const std::string kBlockStart = std::string(kAreaBegin.text, static_cast<size_t>(kAreaBegin.length)) +
                                         "\r\n" +
                                         std::string(kNameHead.text, static_cast<size_t>(kNameHead.length));
  static const std::array<std::string_view, 3> kStarts = {
      std::string_view(kEchoHead.text, static_cast<size_t>(kEchoHead.length)),
      std::string_view(kProtectHead.text, static_cast<size_t>(kProtectHead.length)), kBlockStart};
  return kStarts;
}

// True when `bytes` are a beginning of the fixed text an entry starts with,
// before any value of its own.
bool IsEntryHeadPrefix(std::string_view bytes) {
  for (std::string_view start : EntryStarts()) {
    if (bytes.size() <= start.size() && start.compare(0, bytes.size(), bytes) == 0) return true;
  }
  return false;
}

// True when the bytes of `file` before `p` end as the recorded bytes before
// the cut did.
bool TailMatches(const std::string& file, int64_t p, const RecordedFile& recorded) {
  int64_t n = p < kTailBytes ? p : kTailBytes;
  const unsigned char* tail = reinterpret_cast<const unsigned char*>(file.data()) + (p - n);
  return TailHash(tail, static_cast<int32_t>(n), p) == recorded.tailHash;
}

int64_t CommonLength(const std::string& file, int64_t p, const std::string& expected) {
  int64_t most = std::min(static_cast<int64_t>(file.size()) - p, static_cast<int64_t>(expected.size()));
  int64_t n = 0;
  while (n < most && file[static_cast<size_t>(p + n)] == expected[static_cast<size_t>(n)]) ++n;
  return n;
}

struct Candidate {
  int64_t at = 0;
  int64_t length = 0;   // the phase's bytes there; 0 when the place cannot be theirs
  bool toEnd = false;
  bool tailMatches = false;
  bool noUnit = false;  // other bytes follow before the phase's first whole unit
  bool holes = false;   // to the end, with zeros where writes never reached the disk
};

// True when an entry of another writer begins at `p`: a whole line that
// starts as an ECHO, PROTECT or AREABEGIN line does.
bool BeginsAnEntry(const std::string& file, int64_t p) {
  std::string_view rest(file.data() + p, file.size() - static_cast<size_t>(p));
  if (rest.find('\n') == std::string_view::npos) return false;
  for (std::string_view start : EntryStarts()) {
    // The first line of it: a block's AREABEGIN line alone.
    const size_t lineFeed = start.find('\n');
    std::string_view head = start.substr(0, lineFeed == std::string_view::npos ? lineFeed : lineFeed + 1);
    if (rest.substr(0, head.size()) == head) return true;
  }
  return false;
}

// How many bytes of `file` from `p` on are a beginning of `expected` but for
// zero bytes, and for the cut-off bytes where the cut was not kept: what a
// power cut leaves of writes that reached the disk out of order, the file's
// size grown by a later one. `holes` tells whether any such byte was met.
int64_t LengthWithHoles(const std::string& file, int64_t p, const std::string& expected,
                        const RecordedFile& recorded, bool& holes) {
  holes = false;
  size_t count = std::min(file.size() - static_cast<size_t>(p), expected.size());
  size_t i = 0;
  for (; i < count; ++i) {
    char c = file[static_cast<size_t>(p) + i];
    if (c == expected[i]) continue;
    bool cutOff = i < static_cast<size_t>(recorded.cutOffLength) &&
                  static_cast<unsigned char>(c) == recorded.cutOff[i];
    if (c != '\0' && !cutOff) break;
    holes = true;
  }
  return static_cast<int64_t>(i);
}

// True when a line of `expected` after `written`, one that stands in it
// once only (a line with its area's tag or number, not a setting line every
// block has), is found in `file` after `from`.
bool RestStandsAfter(const std::string& file, int64_t from, const std::string& expected,
                     int64_t written) {
  std::unordered_map<std::string_view, int32_t> counts;
  ForEachLine(expected, 0, [&counts](std::string_view line) { ++counts[line]; });
  std::unordered_set<std::string_view> after;
  ForEachLine(file, static_cast<size_t>(from), [&after](std::string_view line) { after.insert(line); });
  bool found = false;
  ForEachLine(expected, static_cast<size_t>(written), [&](std::string_view line) {
    if (!found && counts[line] == 1 && after.count(line) != 0) found = true;
  });
  return found;
}

}  // namespace

int64_t LineNumberAt(const std::string& text, int64_t offset) {
  size_t end = std::min(static_cast<size_t>(offset), text.size());
  return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

StoppedBytes FindStoppedBytes(const std::string& file, const std::string& expected,
                              const RecordedFile& recorded) {
  StoppedBytes result;
  const int64_t size = static_cast<int64_t>(file.size());
  const int64_t cutOff = recorded.cutOffLength;
  // Not cut yet: the Ctrl-Z tail is still where the phase found it.
  if (cutOff > 0 && size >= cutOff &&
      std::memcmp(file.data() + (size - cutOff), recorded.cutOff, static_cast<size_t>(cutOff)) == 0 &&
      TailMatches(file, size - cutOff, recorded)) {
    result.kind = StoppedBytesKind::kUntouched;
    return result;
  }
  result.endsAtCut = TailMatches(file, size, recorded);
  if (expected.empty()) return result;

  const std::vector<int64_t> unitEnds = UnitEnds(expected);
  // The places where a beginning of `expected` stands: where its first
  // bytes are found, as many as its first unit holds (the line end an old
  // last line gets is no unit of its own), and the file's last few bytes
  // when they are a shorter beginning of it.
  size_t firstUnit = expected.size();
  for (int64_t end : unitEnds) {
    if (end > 2) {
      firstUnit = static_cast<size_t>(end);
      break;
    }
  }
  const size_t needle = std::min<size_t>(firstUnit, 32);
  std::vector<Candidate> candidates;
  auto consider = [&](int64_t p) {
    Candidate c;
    c.at = p;
    int64_t common = CommonLength(file, p, expected);
    if (common == 0) return;
    c.toEnd = p + common == size;
    if (c.toEnd) {
      c.length = common;
    } else {
      auto after = std::upper_bound(unitEnds.begin(), unitEnds.end(), common);
      c.noUnit = after == unitEnds.begin();
      c.length = c.noUnit ? 0 : *(after - 1);
      // What follows the last whole unit may share the head of an entry's
      // first line with the next one (another node's entry), but no more:
      // more is a torn line of the phase's with other bytes after it.
      std::string_view shared(expected.data() + c.length, static_cast<size_t>(common - c.length));
      if (!IsEntryHeadPrefix(shared)) c.length = 0;
    }
    c.tailMatches = TailMatches(file, p, recorded);
    candidates.push_back(c);
  };
  for (size_t p = file.find(expected.data(), 0, needle); p != std::string::npos;
       p = file.find(expected.data(), p + 1, needle)) {
    consider(static_cast<int64_t>(p));
  }
  for (int64_t p = std::max<int64_t>(0, size - static_cast<int64_t>(needle) + 1); p < size; ++p) {
    if (std::memcmp(file.data() + p, expected.data(), static_cast<size_t>(size - p)) == 0) consider(p);
  }

  // Where the phase began, when the bytes before it are as they were and
  // what follows is its own but for holes a power cut left: to the file's
  // end, or to a whole unit that another node's entry follows.
  const int64_t cut = recorded.cut;
  bool holes = false;
  const int64_t holeyLength =
      cut < size && TailMatches(file, cut, recorded) ? LengthWithHoles(file, cut, expected, recorded, holes) : 0;
  if (holes) {
    Candidate c;
    c.at = cut;
    c.tailMatches = true;
    c.holes = true;
    c.toEnd = cut + holeyLength == size;
    if (c.toEnd) {
      c.length = holeyLength;
    } else {
      auto after = std::upper_bound(unitEnds.begin(), unitEnds.end(), holeyLength);
      int64_t whole = after == unitEnds.begin() ? 0 : *(after - 1);
      std::string_view shared(expected.data() + whole, static_cast<size_t>(holeyLength - whole));
      if (whole > 0 && IsEntryHeadPrefix(shared) && BeginsAnEntry(file, cut + whole)) c.length = whole;
    }
    auto atCut = std::find_if(candidates.begin(), candidates.end(), [cut](const Candidate& k) { return k.at == cut; });
    if (atCut == candidates.end()) {
      candidates.push_back(c);
    } else {
      *atCut = c;
    }
  }

  const Candidate* chosen = nullptr;
  int32_t tailMatching = 0;
  for (const Candidate& c : candidates) {
    if (c.tailMatches) {
      ++tailMatching;
      chosen = &c;
    }
  }
  if (tailMatching > 1) {
    result.kind = StoppedBytesKind::kUnclear;
    result.why = "the stopped run's first entry stands in more than one place";
    return result;
  }
  if (tailMatching == 0) {
    if (candidates.empty() || result.endsAtCut) return result;  // nothing of the phase's is there
    // The bytes before them were edited: they are still found when a
    // beginning of them runs to the file's end, in one place only.
    int32_t toEnd = 0;
    for (const Candidate& c : candidates) {
      if (c.toEnd) {
        ++toEnd;
        chosen = &c;
      }
    }
    if (toEnd != 1) {
      result.kind = StoppedBytesKind::kUnclear;
      result.why = toEnd == 0
                       ? "the lines before the stopped run's entries and those after them were both changed"
                       : "the stopped run's entries stand in more than one place";
      return result;
    }
  }
  // Another node's entry right where the phase began, sharing the first
  // bytes of its first line: the phase wrote nothing here.
  if (chosen->length == 0 && chosen->noUnit && chosen->tailMatches && BeginsAnEntry(file, chosen->at)) {
    return result;
  }
  result.at = chosen->at;
  result.located = true;
  if (chosen->length == 0) {
    result.kind = StoppedBytesKind::kUnclear;
    result.why = "the stopped run's last line was cut short and other bytes follow it";
    return result;
  }
  // The rest of the phase's entries must not stand further on: then its
  // bytes were edited inside.
  int64_t next = chosen->at + chosen->length;
  if (!chosen->toEnd && RestStandsAfter(file, next, expected, chosen->length)) {
    result.kind = StoppedBytesKind::kUnclear;
    result.why = "the stopped run's entries were changed inside";
    return result;
  }
  result.kind = StoppedBytesKind::kFound;
  result.at = chosen->at;
  result.length = chosen->length;
  result.whole = chosen->length == static_cast<int64_t>(expected.size()) && !chosen->holes;
  result.endsFile = next == size;
  return result;
}
