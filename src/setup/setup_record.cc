// The setup record's text: one keyword line after another, numbers in
// decimal, bytes in upper-case hex ("-" for none), and a check line that
// holds the hash of everything before it, so that a torn or changed record
// is never mistaken for one.
#include "setup/setup_record.h"

#include <cstring>

#include "lines/line_file.h"
#include "setup/entry_format.h"
#include "stop/char_output.h"
#include "stop/require.h"
#include "text/string_helpers.h"

namespace {

// Turns a SetupRecord into text and back. PutRecordText sends the lines through RecordOut, which
// buffers and hashes them and hands them to the caller's sink; RecordText is the same path with a
// string as the sink. ParseRecord walks the text with a Reader whose `ok` flag, once false, stays
// false, so errors are judged at the end rather than after each word. Writer and parser share no
// description of the layout: a line added, dropped or moved in one must be changed in the other,
// along with the order of kEntryValueFields that both follow.
constexpr const char* kRecordHead[] = {"QUORVIEL", "SETUP", "RECORD", "3"};
constexpr uint64_t kHashBasis = 14695981039346656037ull;

// The record's text on its way to a sink: bytes gather in a fixed buffer
// that goes out whole, each piece hashed as it goes until the check line.
class RecordOut {
 public:
  // Keeps only a reference to the sink, so the sink must outlive this object.
  explicit RecordOut(const RecordSink& sink) : sink_(sink) {}

  // Takes text of any length: what fits is copied at once, the rest is split over as many buffers
  // as it needs. The split does not show in the hash, which runs byte by byte from one piece to
  // the next. A buffer filled exactly to the end stays until the next Add or Flush, so the writer
  // must end with a Flush.
  void Add(const char* bytes, size_t count) {
    if (count <= static_cast<size_t>(kRecordPieceBytes - used_)) {
      std::memcpy(buffer_ + used_, bytes, count);
      used_ += static_cast<int32_t>(count);
      return;
    }
    while (count > 0) {
      if (used_ == kRecordPieceBytes) Flush();
      size_t room = static_cast<size_t>(kRecordPieceBytes - used_);
      size_t n = count < room ? count : room;
      std::memcpy(buffer_ + used_, bytes, n);
      used_ += static_cast<int32_t>(n);
      bytes += n;
      count -= n;
    }
  }
  void Add(const char* text) { Add(text, std::char_traits<char>::length(text)); }
  void Add(char c) { Add(&c, 1); }

  // Everything so far goes out; the bytes after are not hashed.
  uint64_t EndHash() {
    // Must come before the switch below, or the bytes still in the buffer would go out unhashed
    // and be missing from the check.
    Flush();
    hashing_ = false;
    return hash_;
  }

  void Flush() {
    // The sink is never called with an empty piece.
    if (used_ == 0) return;
    if (hashing_) hash_ = HashOfBytes(hash_, buffer_, static_cast<size_t>(used_));
    sink_.put(sink_.context, buffer_, used_);
    used_ = 0;
  }

 private:
  const RecordSink& sink_;
  unsigned char buffer_[kRecordPieceBytes];
  int32_t used_ = 0;
  uint64_t hash_ = kHashBasis;
  bool hashing_ = true;
};

void AddHex(RecordOut& out, const unsigned char* bytes, size_t count) {
  // An empty value still needs a word of its own, because the reader takes a word of no length as
  // an error.
  if (count == 0) out.Add('-');
  char pair[2];
  for (size_t i = 0; i < count; ++i) {
    pair[0] = kHexDigits[bytes[i] >> 4];
    pair[1] = kHexDigits[bytes[i] & 0xF];
    out.Add(pair, 2);
  }
}

void AddNumber(RecordOut& out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so 21 places are enough. Digits are filled in from the
  // back, and the loop runs once even for 0, which gives "0".
  char digits[21];
  int32_t at = 21;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.Add(' ');
  out.Add(digits + at, static_cast<size_t>(21 - at));
}

uint64_t HashOfText(const std::string& text, size_t count) {
  return HashOfBytes(kHashBasis, reinterpret_cast<const unsigned char*>(text.data()), count);
}

// A disk file gives size, cut, tail hash, last byte and cut-off bytes. With size 100, a cut at 98,
// a line feed before the cut and Ctrl-Z, LF after it, the line is the name, " KEPT 100 98 ", the
// hash, then " 0A 1A0A".
void AddFileLine(RecordOut& out, const char* name, const RecordedFile& f) {
  out.Add(name);
  if (!f.regular) {
    out.Add(" OTHER\r\n");
    return;
  }
  out.Add(f.created ? " CREATED" : " KEPT");
  AddNumber(out, static_cast<uint64_t>(f.size));
  AddNumber(out, static_cast<uint64_t>(f.cut));
  AddNumber(out, f.tailHash);
  out.Add(' ');
  AddHex(out, &f.lastByte, f.hasLastByte ? 1 : 0);
  out.Add(' ');
  AddHex(out, f.cutOff, static_cast<size_t>(f.cutOffLength));
  out.Add("\r\n");
}

// A tag that gets an entry holds no blank and no control byte (the
// unsafe-tag rule), so it stands in the record as it is.
void AddTagLines(RecordOut& out, const char* head, const EntryTags& tags) {
  const size_t headLength = std::char_traits<char>::length(head);
  const unsigned char* tag = nullptr;
  int32_t length = 0;
  size_t offset = 0;
  while (NextEntryTagBytes(tags, offset, tag, length)) {
    Require(length > 0);
    bool safe = true;
    for (int32_t i = 0; i < length; ++i) safe &= tag[i] >= 33 && tag[i] != 127;
    // A blank or CR inside a tag would split its line into other words when read back, so such a
    // tag stops here rather than going into the record.
    Require(safe);
    out.Add(head, headLength);
    out.Add(reinterpret_cast<const char*>(tag), static_cast<size_t>(length));
    out.Add("\r\n", 2);
  }
}

void AppendPiece(void* context, const unsigned char* bytes, int32_t count) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes),
                                             static_cast<size_t>(count));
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

  // Looks ahead without moving, and skips no blank, so it is meant for the start of a line. The
  // word must end there too: "TAGS" is not taken for "TAG".
  bool NextWordIs(const char* word) const {
    size_t length = std::char_traits<char>::length(word);
    return text.compare(at, length, word) == 0 &&
           (at + length == text.size() || text[at + length] == ' ' || text[at + length] == '\r');
  }

  // Skips one blank at most, so two blanks in a row give an empty word and fail.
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
      // Going to the end makes later reads find nothing, instead of picking up words from the
      // middle of a broken line.
      at = text.size();
    }
  }

  void Expect(const char* word) {
    if (Word() != word) ok = false;
  }

  // A number above `largest` fails and gives 0, so callers may cast or index with the result
  // before `ok` is looked at.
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
    // Two digits make a byte, so an odd count is refused, and the size is checked before anything
    // is decoded: HexInto relies on that to stay within its array.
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
      // "1A" gives 1 * 16 + 10 = 26.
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

// Reads lines as long as they begin with `head`, possibly none; the first other word is left for
// the caller.
void ReadTagLines(Reader& r, const char* head, EntryTags& tags) {
  while (r.ok && r.NextWordIs(head)) {
    r.Expect(head);
    std::string word = r.Word();
    for (char c : word) {
      if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) == 127) r.ok = false;
    }
    // Checked before the word is made a bounded string, which holds no more than this.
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
    // The bound keeps size and cut from turning negative in the cast, so the subtraction below
    // cannot overflow.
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

// Passing an earlier result as `hash` continues it, so hashing a text in pieces equals hashing it
// at once. The product wraps at 64 bits, as unsigned arithmetic does.
uint64_t HashOfBytes(uint64_t hash, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

uint64_t TailHash(const unsigned char* tail, int32_t tailCount, int64_t size) {
  // A short text is identified whole, with its size; a long one by its end.
  uint64_t length = size < kTailBytes ? static_cast<uint64_t>(size) : kTailBytes;
  // The caller must pass exactly the last `length` bytes: for a size of 5 all 5, for a large file
  // kTailBytes of them.
  Require(static_cast<uint64_t>(tailCount) == length);
  return HashOfBytes(kHashBasis ^ length, tail, static_cast<size_t>(tailCount));
}

void PutRecordText(const SetupRecord& r, const RecordSink& sink) {
  RecordOut out(sink);
  bool first = true;
  for (const char* word : kRecordHead) {
    if (!first) out.Add(' ');
    first = false;
    out.Add(word);
  }
  // Numbers are stored as their 32-bit pattern, so that no sign is needed.
  out.Add("\r\nSTART");
  // A start of -1 is written as 4294967295 and cast back to -1 by ParseRecord.
  AddNumber(out, static_cast<uint32_t>(r.start));
  out.Add("\r\nEND");
  AddNumber(out, static_cast<uint32_t>(r.end));
  out.Add(r.storeExisted ? "\r\nSTORE KEPT\r\n" : "\r\nSTORE NONE\r\n");
  AddFileLine(out, "AREACONTROL", r.areaControl);
  if (r.oneFile) {
    out.Add("MESSAGEAREAS SAME\r\n");
  } else {
    AddFileLine(out, "MESSAGEAREAS", r.messageAreas);
  }
  out.Add("VALUES");
  for (BoundedString ControlSettingsValues::*field : kEntryValueFields) {
    out.Add(' ');
    AddHex(out, (r.values.*field).chars, static_cast<size_t>((r.values.*field).length));
  }
  out.Add("\r\n");
  AddTagLines(out, "TAG ", r.tags);
  AddTagLines(out, "SEEN ", r.remembered);
  for (int32_t i = 0; i < 2; ++i) {
    const RecordedMove& m = r.moves[i];
    // The index is written with the move, so that a second file's move can stand without a first.
    if (!m.planned) continue;
    out.Add("MOVE");
    AddNumber(out, static_cast<uint64_t>(i));
    AddNumber(out, static_cast<uint64_t>(m.keep));
    AddNumber(out, m.keptHash);
    out.Add(' ');
    AddHex(out, reinterpret_cast<const unsigned char*>(m.after.data()), m.after.size());
    out.Add("\r\n");
  }
  // Taken after the last line's CR LF and before the word CHECK, the very place where ParseRecord
  // notes `checked`.
  uint64_t check = out.EndHash();
  out.Add("CHECK");
  AddNumber(out, check);
  out.Add("\r\n");
  out.Flush();
}

std::string RecordText(const SetupRecord& record) {
  std::string text;
  RecordSink sink;
  sink.put = AppendPiece;
  sink.context = &text;
  PutRecordText(record, sink);
  return text;
}

// False leaves `record` partly filled, so it may be used only after true.
bool ParseRecord(const std::string& text, SetupRecord& record) {
  // Tags are added to the lists, so what an earlier use left in them has to go first.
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
  // The 18 characters include the CR, so that SAME must be the whole second word.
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
    // `lastMove` starts at -1, so 0 then 1 passes, while 0 twice or 1 then 0 fails.
    if (static_cast<int64_t>(index) <= lastMove || !f.regular || (index == 1 && record.oneFile)) {
      r.ok = false;
    }
    lastMove = static_cast<int64_t>(index);
    // In range even after a failed read, since Unsigned gives only 0 or 1 here.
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
  // Nothing may follow the check line, and the hash covers the text up to the start of that line.
  return r.ok && r.at == text.size() && check == HashOfText(text, checked);
}
