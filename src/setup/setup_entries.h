// The entries of the new-area list: for every listed area the ECHO and
// PROTECT lines of the area-control file and the AREABEGIN to AREAEND block
// of the message-area file, generated from a first number, whether they are
// written or compared with what a stopped run left.
#pragma once

#include <cstdint>

#include "setup/setup_stream.h"
#include "text/line_file.h"

/// Puts the entries of every line of the open `list`, numbered upwards from
/// `number`, into `areaControl` and `messageAreas` (which may be one stream
/// when both setup files are one file); an unsafe tag gets no entry and no
/// number, nor does a tag that an earlier line gave an entry, compared
/// trimmed with a to z upper-cased. With `log`, every line is logged as it is handled. A comparison
/// ends as soon as both streams are decided. Returns the number after the
/// last one used; a failing read of the list ends the run.
int32_t PutListEntries(LineFile& list, int32_t number, SetupStream& areaControl,
                       SetupStream& messageAreas, bool log);
