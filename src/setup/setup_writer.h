// The setup writer: gives every area of the new-area list its entries in
// the two setup files, numbered from START.NUMBER.
#pragma once

/// Numbers the listed areas from START.NUMBER, appends the ECHO and PROTECT
/// lines and the AREABEGIN to AREAEND block of each, stores the next number
/// and deletes the list. Does nothing more than log the start number when
/// there is no list. A failing file operation ends the run: before the new
/// START.NUMBER is in place the run's own entries are taken back and the list
/// is kept for the next run; after it the entries and the next number stay.
void WriteSetup();
