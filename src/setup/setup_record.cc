// The setup record's file: a few text lines, written whole.
#include "setup/setup_record.h"

#include "platform/file_system.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/string_helpers.h"

namespace {

constexpr int32_t kTailBytes = 4096;
constexpr const char* kFirstLine = "QUORVIEL SETUP RECORD 1";
// The longest record stays well below this: with every number at full width it is 201 bytes. Add
// and AddUnsigned stop silently at the capacity, so a longer format needs a larger value here.
constexpr int32_t kRecordCapacity = 512;

struct RecordText {
  char bytes[kRecordCapacity];
  int32_t length = 0;
};

void Add(RecordText& t, const char* text) {
  while (*text != '\0' && t.length < kRecordCapacity) t.bytes[t.length++] = *text++;
}

// Takes the digits from the lowest up and copies them out backwards: 407 is gathered as 7, 0, 4.
// Twenty places hold the largest 64-bit value, and the do loop runs once for 0, so that it gives
// "0" rather than no word.
void AddUnsigned(RecordText& t, uint64_t value) {
  char digits[20];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0 && t.length < kRecordCapacity) t.bytes[t.length++] = digits[--count];
}

// The line has to keep the word order ReadFileLine expects: name, size, hash, as in "AREACONTROL
// 5000 77", or the name and NONE for a file that is not regular.
void AddFileLine(RecordText& t, const char* name, const SetupFileState& f) {
  Add(t, name);
  if (f.regular) {
    Add(t, " ");
    AddUnsigned(t, static_cast<uint64_t>(f.size));
    Add(t, " ");
    AddUnsigned(t, f.tailHash);
  } else {
    Add(t, " NONE");
  }
  Add(t, "\r\n");
}

// Reads the words of the record text one by one.
struct Reader {
  const char* bytes;
  int32_t length;
  int32_t at = 0;
  bool ok = true;

  // The next word, which must equal `word`.
  void Expect(const char* word) {
    SkipBlanks();
    while (*word != '\0') {
      if (at >= length || bytes[at] != *word) {
        ok = false;
        return;
      }
      ++at;
      ++word;
    }
    // The word must end here too, so that "10" does not pass for "1".
    if (at < length && !IsBlank(bytes[at])) ok = false;
  }

  // True when the next word is `word`, which is then taken.
  bool Takes(const char* word) {
    int32_t saved = at;
    Expect(word);
    if (ok) return true;
    ok = true;
    // Expect may have moved past blanks and some matching characters; going back lets the caller
    // read the same word as a number.
    at = saved;
    return false;
  }

  uint64_t Unsigned() {
    SkipBlanks();
    uint64_t value = 0;
    int32_t digits = 0;
    while (at < length && bytes[at] >= '0' && bytes[at] <= '9' && digits < 20) {
      value = value * 10 + static_cast<uint64_t>(bytes[at] - '0');
      ++at;
      ++digits;
    }
    // At least one digit is needed and a blank or the end must follow, so "12x" fails, and so does
    // a number of 21 digits, since the loop stops after 20.
    if (digits == 0 || (at < length && !IsBlank(bytes[at]))) ok = false;
    return value;
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
  void SkipBlanks() {
    while (at < length && IsBlank(bytes[at])) ++at;
  }
};

void ReadFileLine(Reader& r, const char* name, SetupFileState& f) {
  r.Expect(name);
  f.regular = !r.Takes("NONE");
  if (!f.regular) return;
  uint64_t size = r.Unsigned();
  f.size = size > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(size);
  f.tailHash = r.Unsigned();
}

}  // namespace

BoundedString SetupRecordPath() { return NodeDirectory() + Text("QUORVIEL.JNL"); }

uint64_t TailHashOf(const BoundedString& name, int32_t handle, int64_t size, bool& hasLastByte,
                    unsigned char& lastByte) {
  hasLastByte = false;
  lastByte = 0;
  unsigned char tail[kTailBytes];
  // For a size of 10000 this reads 4096 bytes from offset 5904; a file of 100 bytes is read whole
  // from 0. An empty one is not read, and its hash is the FNV starting value.
  int32_t wanted = size < kTailBytes ? static_cast<int32_t>(size) : kTailBytes;
  int32_t got = 0;
  if (wanted > 0) {
    int32_t code = platform::ReadFileAt(handle, size - wanted, tail, wanted, got);
    if (code != 0) {
      RecordIoError(code, name, "reading");
      return 0;
    }
  }
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (int32_t i = 0; i < got; ++i) hash = (hash ^ tail[i]) * 1099511628211ull;
  // A file shorter than it was has other bytes before the size.
  if (got < wanted) hash ^= 1;
  if (got > 0) {
    hasLastByte = true;
    lastByte = tail[got - 1];
  }
  return hash;
}

SetupFileState StateOfOpenFile(const BoundedString& name, int32_t handle, bool& hasLastByte,
                               unsigned char& lastByte) {
  SetupFileState state;
  hasLastByte = false;
  lastByte = 0;
  int64_t size = 0;
  state.regular = platform::IsDiskFileOfSize(handle, size);
  if (!state.regular) return state;
  state.size = size;
  state.tailHash = TailHashOf(name, handle, size, hasLastByte, lastByte);
  return state;
}

void WriteSetupRecord(const SetupRecord& record) {
  RecordText t;
  Add(t, kFirstLine);
  Add(t, "\r\nSTART ");
  // The number is stored as its 32-bit pattern, so that no sign is needed.
  AddUnsigned(t, static_cast<uint32_t>(record.startNumber));
  Add(t, "\r\nSTORE");
  if (record.storeExisted) {
    Add(t, " ");
    AddUnsigned(t, record.storeDevice);
    Add(t, " ");
    AddUnsigned(t, record.storeInode);
  } else {
    Add(t, " NONE");
  }
  Add(t, "\r\n");
  AddFileLine(t, "AREACONTROL", record.areaControl);
  AddFileLine(t, "MESSAGEAREAS", record.messageAreas);

  char path[kStringCapacity + 1];
  char newPath[kStringCapacity + 1];
  ToSystemName(SetupRecordPath(), path);
  ToSystemName(SetupRecordPath() + Text(".NEW"), newPath);
  // On the disk before the first entry is, so that a power cut never
  // leaves entries without the record that takes them back.
  bool created = false;
  int32_t code = WriteNewFile(newPath, reinterpret_cast<const unsigned char*>(t.bytes), t.length,
                              true, created);
  // A failure to make or write the new copy is named by the copy's name.
  BoundedString failed = SetupRecordPath() + Text(".NEW");
  const char* operation = created ? "writing" : "creating";
  if (code == 0) {
    failed = SetupRecordPath();
    operation = "writing";
    // The finished copy replaces the old record in one step, and only after its bytes were written
    // without failure, so ReadSetupRecord does not meet a half-written record under the real name.
    code = platform::ReplaceFile(newPath, path);
  }
  if (code == 0) {
    char directory[kStringCapacity + 1];
    ToSystemName(NodeDirectory(), directory);
    // The rename itself is a change to the directory, which needs its own sync to outlast a power
    // cut.
    code = platform::SyncDirectory(directory);
  }
  if (code != 0) RecordIoError(code, failed, operation);
}

bool ReadSetupRecord(SetupRecord& record) {
  record = SetupRecord();
  int32_t handle = -1;
  if (OpenNamedFile(SetupRecordPath(), platform::FileAccess::kRead, handle) != 0) return false;
  char bytes[kRecordCapacity];
  int32_t got = 0;
  int32_t code = platform::ReadFile(handle, reinterpret_cast<unsigned char*>(bytes), kRecordCapacity, got);
  // Closed before the code is looked at, so a failed read leaves no open handle.
  platform::CloseFile(handle);
  if (code != 0) return false;
  Reader r{bytes, got};
  r.Expect("QUORVIEL");
  r.Expect("SETUP");
  r.Expect("RECORD");
  r.Expect("1");
  r.Expect("START");
  uint64_t start = r.Unsigned();
  // Undoes the 32-bit pattern of WriteSetupRecord: -1 is stored as 4294967295 and comes back as
  // -1.
  record.startNumber = static_cast<int32_t>(static_cast<uint32_t>(start));
  if (start > UINT32_MAX) r.ok = false;
  r.Expect("STORE");
  record.storeExisted = !r.Takes("NONE");
  if (record.storeExisted) {
    record.storeDevice = r.Unsigned();
    record.storeInode = r.Unsigned();
  }
  ReadFileLine(r, "AREACONTROL", record.areaControl);
  ReadFileLine(r, "MESSAGEAREAS", record.messageAreas);
  r.SkipBlanks();
  // Blanks at the end are allowed, but any other byte after the last hash leaves `at` short of
  // `got`, and the text is not taken as a record.
  return r.ok && r.at == got;
}

void RemoveSetupRecord() { RemoveKeptFile(SetupRecordPath()); }
