// The new-area list: the distinct area tags of this run, kept one per line
// in QUORVIEL.TMP so that a run which stops early loses none.
#pragma once

#include "text/bounded_string.h"

/// Appends the upper-cased `tag` to the list file as a new line unless a line
/// equals it, creating the file when absent, and counts each added line in
/// AreasFound. A tag holding Ctrl-Z is not added: it would end the readable
/// text of the list. Every added line is in the file before this returns.
void AddToNewAreaList(const BoundedString& tag);

/// AddToNewAreaList for the list file `path`. The lines of one list file are
/// kept in memory between calls and used only while the file on disk is
/// the one this program last read or wrote (same device, inode, size,
/// modification and change time); a file changed by anyone else, or gone,
/// is read again as a whole, as is a list too long to keep. The file is
/// looked at on the first call after RecheckNewAreaList and before every
/// line added; in between, a tag already listed is answered from memory.
void AddToAreaListFile(const BoundedString& path, const BoundedString& tag);

/// Makes the next call look at the list file on disk before it trusts the
/// lines in memory. The scanner calls it at every block, so a change made
/// by another program is seen within one block.
void RecheckNewAreaList();

/// Takes off a last line of the list file that a stopped run left
/// unfinished, so that no tag runs on from it.
void RepairNewAreaList();

/// The list file's path: the program directory and "QUORVIEL.TMP".
BoundedString NewAreaListPath();
