// The new-area list: the distinct area tags of this run, kept one per line
// in QUORVIEL.TMP so that a run which stops early loses none.
#pragma once

#include "text/bounded_string.h"

/// Appends the upper-cased `tag` to the list file as a new line unless a line
/// equals it, creating the file when absent, and counts each added line in
/// AreasFound. A tag holding Ctrl-Z is not added: it would end the readable
/// text of the list.
void AddToNewAreaList(const BoundedString& tag);

/// Takes off a last line of the list file that a stopped run left unfinished.
void RepairNewAreaList();

/// The list file's path: the program directory and "QUORVIEL.TMP".
BoundedString NewAreaListPath();
