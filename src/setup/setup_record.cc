// The setup record's text: one keyword line after another, numbers in
// decimal, bytes in upper-case hex ("-" for none), and a check line that
// holds the hash of everything before it, so that a torn or changed record
// is never mistaken for one.
#include "setup/setup_record.h"

#include "lines/line_file.h"
#include "setup/entry_format.h"
#include "stop/char_output.h"
#include "stop/require.h"
#include "text/string_helpers.h"

namespace {

constexpr const char* kRecordHead[] = {"QUORVIEL", "SETUP", "RECORD", "3"};
constexpr uint64_t kHashBasis = 14695981039346656037ull;

void AddHex(std::string& out, const unsigned char* bytes, size_t count) {
  if (count == 0) out += '-';
  for (size_t i = 0; i < count; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 0xF];
  }
}

void AddNumber(std::string& out, uint64_t value) {
  out += ' ';
  out += std::to_string(value);
}

uint64_t HashOfText(const std::string& text, size_t count) {
  return HashOfBytes(kHashBasis, reinterpret_cast<const unsigned char*>(text.data()), count);
}

void AddFileLine(std::string& out, const char* name, const RecordedFile& f) {
  out += name;
  if (!f.regular) {
    out += " OTHER\r\n";
    return;
  }
  out += f.created ? " CREATED" : " KEPT";
  AddNumber(out, static_cast<uint64_t>(f.size));
  AddNumber(out, static_cast<uint64_t>(f.cut));
  AddNumber(out, f.tailHash);
  out += ' ';
  AddHex(out, &f.lastByte, f.hasLastByte ? 1 : 0);
  out += ' ';
  AddHex(out, f.cutOff, static_cast<size_t>(f.cutOffLength));
  out += "\r\n";
}

// A tag that gets an entry holds no blank and no control byte (the
// unsafe-tag rule), so it stands in the record as it is.
void AddTagLines(std::string& out, const char* head, const EntryTags& tags) {
  BoundedString tag;
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    Require(tag.length > 0);
    for (int32_t i = 0; i < tag.length; ++i) Require(tag.chars[i] >= 33 && tag.chars[i] != 127);
    out += head;
    out.append(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
    out += "\r\n";
  }
}

// Reads the words of a record's text one by one; any word out of place
// makes it no record.
struct Reader {
  const std::string& text;
  size_t at = 0;
  bool ok = true;

  bool AtLineEnd() const {
    return at + 2 <= text.size() && text[at] == '\r' && text[at + 1] == '\n';
  }

  bool NextWordIs(const char* word) const {
    size_t length = std::char_traits<char>::length(word);
    return text.compare(at, length, word) == 0 &&
           (at + length == text.size() || text[at + length] == ' ' || text[at + length] == '\r');
  }

  std::string Word() {
    if (at < text.size() && text[at] == ' ') ++at;
    size_t begin = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\r') ++at;
    if (at == begin) ok = false;
    return text.substr(begin, at - begin);
  }

  void EndLine() {
    if (AtLineEnd()) {
      at += 2;
    } else {
      ok = false;
      at = text.size();
    }
  }

  void Expect(const char* word) {
    if (Word() != word) ok = false;
  }

  uint64_t Unsigned(uint64_t largest) {
    std::string w = Word();
    uint64_t value = 0;
    // Written without leading zeros, so that a record reads back as its text.
    if (w.size() > 20 || (w.size() > 1 && w[0] == '0') ||
        !TakeDecimal(reinterpret_cast<const unsigned char*>(w.data()), static_cast<int32_t>(w.size()),
                     largest, value)) {
      ok = false;
      return 0;
    }
    return value;
  }

  // A hex word of at most `capacity` bytes into `out`; "-" is none.
  void Hex(std::string& out, size_t capacity) {
    out.clear();
    std::string w = Word();
    if (w == "-") return;
    if (w.empty() || w.size() % 2 != 0 || w.size() / 2 > capacity) {
      ok = false;
      return;
    }
    for (size_t i = 0; i < w.size(); i += 2) {
      int high = HexDigit(w[i]);
      int low = HexDigit(w[i + 1]);
      if (high < 0 || low < 0) {
        ok = false;
        return;
      }
      out += static_cast<char>(high * 16 + low);
    }
  }

  int32_t HexInto(unsigned char* bytes, int32_t capacity) {
    std::string value;
    Hex(value, static_cast<size_t>(capacity));
    value.copy(reinterpret_cast<char*>(bytes), value.size());
    return static_cast<int32_t>(value.size());
  }

  // Upper case only, as the record is written.
  static int HexDigit(char c) { return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(static_cast<unsigned char>(c)); }
};

void ReadTagLines(Reader& r, const char* head, EntryTags& tags) {
  while (r.ok && r.NextWordIs(head)) {
    r.Expect(head);
    std::string word = r.Word();
    for (char c : word) {
      if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) == 127) r.ok = false;
    }
    if (word.size() > static_cast<size_t>(kStringCapacity)) r.ok = false;
    if (!r.ok) return;
    AddEntryTag(tags, TextOfBytes(reinterpret_cast<const unsigned char*>(word.data()),
                                  static_cast<int32_t>(word.size())));
    r.EndLine();
  }
}

void ReadFileLine(Reader& r, const char* name, RecordedFile& f) {
  r.Expect(name);
  std::string kind = r.Word();
  f.regular = kind == "KEPT" || kind == "CREATED";
  f.created = kind == "CREATED";
  if (!f.regular && kind != "OTHER") r.ok = false;
  if (f.regular) {
    f.size = static_cast<int64_t>(r.Unsigned(INT64_MAX));
    f.cut = static_cast<int64_t>(r.Unsigned(INT64_MAX));
    f.tailHash = r.Unsigned(UINT64_MAX);
    f.hasLastByte = r.HexInto(&f.lastByte, 1) == 1;
    f.cutOffLength = r.HexInto(f.cutOff, kEndOfFileMarkWindow);
    // The cut-off bytes begin with the Ctrl-Z the cut was made at.
    if (f.cut > f.size || f.size - f.cut != f.cutOffLength ||
        (f.cutOffLength > 0 && f.cutOff[0] != kEndOfFileMark) || f.hasLastByte != (f.cut > 0)) {
      r.ok = false;
    }
  }
  r.EndLine();
}

}  // namespace

uint64_t HashOfBytes(uint64_t hash, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

uint64_t TailHash(const unsigned char* tail, int32_t tailCount, int64_t size) {
  // A short text is identified whole, with its size; a long one by its end.
  uint64_t length = size < kTailBytes ? static_cast<uint64_t>(size) : kTailBytes;
  Require(static_cast<uint64_t>(tailCount) == length);
  return HashOfBytes(kHashBasis ^ length, tail, static_cast<size_t>(tailCount));
}

std::string RecordText(const SetupRecord& r) {
  std::string out;
  for (const char* word : kRecordHead) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  // Numbers are stored as their 32-bit pattern, so that no sign is needed.
  out += "\r\nSTART";
  AddNumber(out, static_cast<uint32_t>(r.start));
  out += "\r\nEND";
  AddNumber(out, static_cast<uint32_t>(r.end));
  out += r.storeExisted ? "\r\nSTORE KEPT\r\n" : "\r\nSTORE NONE\r\n";
  AddFileLine(out, "AREACONTROL", r.areaControl);
  if (r.oneFile) {
    out += "MESSAGEAREAS SAME\r\n";
  } else {
    AddFileLine(out, "MESSAGEAREAS", r.messageAreas);
  }
  out += "VALUES";
  for (BoundedString ControlSettingsValues::*field : kEntryValueFields) {
    out += ' ';
    AddHex(out, (r.values.*field).chars, static_cast<size_t>((r.values.*field).length));
  }
  out += "\r\n";
  AddTagLines(out, "TAG ", r.tags);
  AddTagLines(out, "SEEN ", r.remembered);
  for (int32_t i = 0; i < 2; ++i) {
    const RecordedMove& m = r.moves[i];
    if (!m.planned) continue;
    out += "MOVE";
    AddNumber(out, static_cast<uint64_t>(i));
    AddNumber(out, static_cast<uint64_t>(m.keep));
    AddNumber(out, m.keptHash);
    out += ' ';
    AddHex(out, reinterpret_cast<const unsigned char*>(m.after.data()), m.after.size());
    out += "\r\n";
  }
  uint64_t check = HashOfText(out, out.size());
  out += "CHECK";
  AddNumber(out, check);
  out += "\r\n";
  return out;
}

bool ParseRecord(const std::string& text, SetupRecord& record) {
  record = SetupRecord();
  Reader r{text};
  for (const char* word : kRecordHead) r.Expect(word);
  r.EndLine();
  r.Expect("START");
  record.start = static_cast<int32_t>(static_cast<uint32_t>(r.Unsigned(UINT32_MAX)));
  r.EndLine();
  r.Expect("END");
  record.end = static_cast<int32_t>(static_cast<uint32_t>(r.Unsigned(UINT32_MAX)));
  r.EndLine();
  r.Expect("STORE");
  std::string store = r.Word();
  record.storeExisted = store == "KEPT";
  if (store != "KEPT" && store != "NONE") r.ok = false;
  r.EndLine();
  ReadFileLine(r, "AREACONTROL", record.areaControl);
  if (r.NextWordIs("MESSAGEAREAS") && text.compare(r.at, 18, "MESSAGEAREAS SAME\r") == 0) {
    record.oneFile = true;
    r.Expect("MESSAGEAREAS");
    r.Expect("SAME");
    r.EndLine();
  } else {
    ReadFileLine(r, "MESSAGEAREAS", record.messageAreas);
  }
  r.Expect("VALUES");
  std::string value;
  for (BoundedString ControlSettingsValues::*field : kEntryValueFields) {
    r.Hex(value, kStringCapacity);
    record.values.*field = TextOfBytes(reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int32_t>(value.size()));
  }
  r.EndLine();
  ReadTagLines(r, "TAG", record.tags);
  ReadTagLines(r, "SEEN", record.remembered);
  int64_t lastMove = -1;
  while (r.ok && r.NextWordIs("MOVE")) {
    r.Expect("MOVE");
    uint64_t index = r.Unsigned(1);
    // One move a file, in the files' order, and none for a file not recorded.
    const RecordedFile& f = index == 0 ? record.areaControl : record.messageAreas;
    if (static_cast<int64_t>(index) <= lastMove || !f.regular || (index == 1 && record.oneFile)) {
      r.ok = false;
    }
    lastMove = static_cast<int64_t>(index);
    RecordedMove& m = record.moves[index];
    m.planned = true;
    m.keep = static_cast<int64_t>(r.Unsigned(INT32_MAX));
    m.keptHash = r.Unsigned(UINT64_MAX);
    r.Hex(m.after, INT32_MAX);
    if (m.after.empty()) r.ok = false;
    r.EndLine();
  }
  size_t checked = r.at;
  r.Expect("CHECK");
  uint64_t check = r.Unsigned(UINT64_MAX);
  r.EndLine();
  return r.ok && r.at == text.size() && check == HashOfText(text, checked);
}
