// The setup record QUORVIEL.JNL as text: what a setup phase writes before
// its first entry byte, so that the next run can find that phase's bytes in
// the setup files and take them back, and its reading back, which believes
// only a record that reads whole.
#pragma once

#include <cstdint>
#include <string>

#include "lines/line_file.h"
#include "node/control_settings.h"
#include "setup/entry_tags.h"

// The bytes just before a setup file's cut that identify where a stopped
// phase's bytes begin, wherever edits above have moved them.
inline constexpr int32_t kTailBytes = 4096;

// One setup file as the phase found it.
struct RecordedFile {
  bool regular = false;        // a disk file: recorded and taken back
  bool created = false;        // the phase made it, with its header line
  int64_t size = 0;            // its size when the phase began
  int64_t cut = 0;             // where the entries begin: at a Ctrl-Z, or the size
  uint64_t tailHash = 0;       // TailHash of the bytes before the cut
  bool hasLastByte = false;    // the byte before the cut, when there is one
  unsigned char lastByte = 0;
  unsigned char cutOff[kEndOfFileMarkWindow] = {};  // the bytes from the cut to the size
  int32_t cutOffLength = 0;
};

// A take-back that removes a stopped phase's bytes from inside a file: the
// file's first `keep` bytes (their TailHash is `keptHash`) are kept and
// `after`, the bytes that followed the phase's, put after them. Recorded
// before the file is cut, so that a take-back stopped meanwhile is redone.
struct RecordedMove {
  bool planned = false;
  int64_t keep = 0;
  uint64_t keptHash = 0;
  std::string after;
};

struct SetupRecord {
  int32_t start = 0;           // the phase's first area number
  int32_t end = 0;             // the number after its last entry
  bool storeExisted = false;   // START.NUMBER was there when it began
  RecordedFile areaControl;
  RecordedFile messageAreas;
  bool oneFile = false;        // both setup files are one file, recorded as areaControl
  ControlSettingsValues values;  // the entry values (kEntryValueFields)
  EntryTags tags;              // the tags that get entries, in order
  EntryTags remembered;        // tags an earlier run gave entries, met again
  RecordedMove moves[2];       // for areaControl and messageAreas
};

/// FNV-1a over `count` bytes, continuing from `hash`.
uint64_t HashOfBytes(uint64_t hash, const unsigned char* bytes, size_t count);

/// The hash that identifies the end of a text of `size` bytes whose last
/// min(size, kTailBytes) bytes are `tail` (`tailCount` of them): those
/// bytes, and whether they are the whole text.
uint64_t TailHash(const unsigned char* tail, int32_t tailCount, int64_t size);

// Where a record's text goes: `put` gets its bytes in order, in pieces of
// at most kRecordPieceBytes.
struct RecordSink {
  void (*put)(void* context, const unsigned char* bytes, int32_t count) = nullptr;
  void* context = nullptr;
};
inline constexpr int32_t kRecordPieceBytes = 65536;

/// Puts the record's text, ending with its check line, to `sink` through a
/// fixed buffer, the check line's hash taken as the bytes go, so that no
/// copy of the whole text is made. Every tag must hold no blank and no
/// control byte (the unsafe-tag rule gives none other an entry).
void PutRecordText(const SetupRecord& record, const RecordSink& sink);

/// The record's text whole, as PutRecordText puts it.
std::string RecordText(const SetupRecord& record);

/// Reads `text` into `record`. False, `record` then unspecified, unless the
/// text is one whole record of this program's present form whose check
/// line matches.
bool ParseRecord(const std::string& text, SetupRecord& record);
