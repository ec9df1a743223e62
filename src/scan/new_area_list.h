// The new-area list: the distinct area tags of this run, kept one per line
// in QUORVIEL.TMP so that a run which stops early loses none.
#pragma once

#include "text/bounded_string.h"

/// Reads the lines of the list file, if there is one, so that the tags of
/// the scan are looked up in memory. The run lock makes the file the run's
/// own: nothing else writes it until CloseNewAreaList. Ends the run with
/// the code of a failed read.
void OpenNewAreaList();

/// Appends the `length` bytes of `tag` (0 to 255), trimmed of blanks and
/// upper-cased (a to z), to the list file as a new line unless a line, so
/// trimmed and upper-cased, equals them, creating the file when absent, and
/// counts each added line in AreasFound. A tag holding Ctrl-Z is not added: it would end the readable
/// text of the list. Every added line is in the file before this returns;
/// a line the disk took only in part is taken off again before the run stops.
void AddToNewAreaList(const unsigned char* tag, int32_t length);

/// Closes the list file that AddToNewAreaList kept open for appending.
void CloseNewAreaList();

/// Takes off a last line of the list file that a stopped run left
/// unfinished, so that no tag runs on from it.
void RepairNewAreaList();

/// The list file's path: the node directory and "QUORVIEL.TMP".
BoundedString NewAreaListPath();
