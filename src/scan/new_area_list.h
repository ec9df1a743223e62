// The new-area list: the distinct area tags of this run, kept one per line
// in QUORVIEL.TMP, written after each block, so that a run which stops
// early loses at most the new tags of the block it was scanning.
#pragma once

#include <cstdint>
#include <string>

#include "lines/list_file.h"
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

/// Writes the waiting lines and closes the list file; its keys' extent and
/// their table's room go to the setup phase (KeepListRoom).
void CloseNewAreaList();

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
