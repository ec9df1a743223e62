// The new-area list file QUORVIEL.TMP as the scan and the setup phase read
// it: its path, and a pass over its lines.
#pragma once

#include <cstdint>
#include <string>

#include "text/bounded_string.h"
#include "text/tag_table.h"

/// The list file's path: the node directory and "QUORVIEL.TMP".
BoundedString NewAreaListPath();

// A pass over the list file's lines. The list is the program's own, so its
// bytes are data: a line ends at CR LF only, and every other byte, a Ctrl-Z,
// a zero byte or a CR alone, is a byte of its line.
struct NewAreaListPass {
  BoundedString path;
  int32_t handle = -1;
  int32_t at = 0;   // the next byte of the pass's buffer
  int32_t end = 0;  // the bytes the buffer holds
  const std::string* text = nullptr;  // a pass over these bytes in place of the file
  size_t textAt = 0;
};

/// Opens the list file for a pass, read in 64 KiB reads; one pass is open
/// at a time. A failed open ends the run.
void OpenListPass(NewAreaListPass& pass);

/// Opens a pass over `text`, a list's bytes held in memory (a dry run's),
/// read as the file would be; `text` must outlive the pass.
void OpenTextListPass(NewAreaListPass& pass, const std::string& text);

/// Stores the next line of the pass, without its CR LF, in `line`; false at
/// the end, where bytes after the last CR LF are no line. A failed read, or
/// a line longer than 255 bytes (which the program never writes), ends the
/// run and leaves the list as it is, the latter with 100.
bool NextListLine(NewAreaListPass& pass, BoundedString& line);

/// Closes the pass; a failed close ends the run.
void CloseListPass(NewAreaListPass& pass);

/// Keeps, when the scan closes the list, the distinct area keys it held and
/// their bytes with a length byte each, and the memory of its key table,
/// which `emptied` (emptied, its memory kept) hands over: what the setup
/// phase's pass over the list can give, and room it can fill with as many
/// keys, pages and all.
void KeepListRoom(TagTable& emptied, int32_t keys, int64_t bytes);

/// The keys and bytes KeepListRoom kept (0 and 0 before).
void ListExtent(int32_t& keys, int64_t& bytes);

/// Gives `table`, which must be empty, the room KeepListRoom kept.
void TakeListRoom(TagTable& table);
