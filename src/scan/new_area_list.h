// The new-area list: the distinct area tags of this run, kept one per line
// in QUORVIEL.TMP, written after each block, so that a run which stops
// early loses at most the new tags of the block it was scanning.
#pragma once

#include <cstdint>
#include <string>

#include "text/bounded_string.h"
#include "text/tag_table.h"

/// Reads the lines of the list file, if there is one, so that the tags of
/// the scan are looked up in memory. The run lock makes the file the run's
/// own: nothing else writes it until CloseNewAreaList. Ends the run with
/// the code of a failed read.
void OpenNewAreaList();

/// Adds the `length` bytes of `tag` (0 to 255), trimmed of blanks and
/// upper-cased (a to z), to the list as a new line unless a line, so
/// trimmed and upper-cased, equals them, and counts each added line in
/// AreasFound. A tag holding Ctrl-Z is not added: the unsafe-tag rule would
/// give it no entry. The added lines wait in memory for WriteNewAreaLines,
/// which the scan calls after each block: a run killed meanwhile loses the
/// new lines of that block only, which the packet's next run finds again.
void AddToNewAreaList(const unsigned char* tag, int32_t length);

/// Appends the lines added since the last call to the list file in one
/// write, creating the file when absent; the file is never cut first, so a
/// Ctrl-Z in it stays a byte of its line. Lines the disk took only in part
/// are taken off again before the run stops.
void WriteNewAreaLines();

/// Writes the waiting lines and closes the list file.
void CloseNewAreaList();

/// The distinct area keys the list held when CloseNewAreaList closed it,
/// and their bytes with a length byte each (0 and 0 before): the size of
/// what the setup phase's pass over it can give.
void NewAreaListExtent(int32_t& keys, int64_t& bytes);

/// Gives `table`, which must be empty, the memory of the list's keys, which
/// CloseNewAreaList emptied but kept: a table filled next with as many keys
/// (the setup phase's tags given an entry) reuses it, pages and all.
void TakeNewAreaListRoom(TagTable& table);

/// Takes off a last line of the list file that a stopped run left
/// unfinished, so that no tag runs on from it.
void RepairNewAreaList();

/// Makes the scan that follows keep its new lines in memory, for a preview:
/// the list file is read but never repaired, created or written, and the
/// lines WriteNewAreaLines would append are kept for NewAreaLinesKept.
void KeepNewAreaListInMemory();

/// The lines, each ending with CR LF, that the scan would have appended to
/// the list file (KeepNewAreaListInMemory).
const std::string& NewAreaLinesKept();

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
