// The entries of the new-area list: for every listed area the ECHO and
// PROTECT lines of the area-control file and the AREABEGIN to AREAEND block
// of the message-area file, generated from a first number, whether they are
// written or rebuilt from a stopped run's record.
#pragma once

#include <cstdint>
#include <string>

#include "lines/line_file.h"
#include "lines/list_file.h"
#include "node/control_settings.h"
#include "setup/entry_tags.h"
#include "setup/setup_stream.h"

/// Reads every line of the list's open `pass`, trims its tag and judges it with
/// the control settings, numbering upwards from `number`: an unsafe tag
/// (" Skipping tag   : "), a tag an earlier line gave an entry, compared
/// trimmed with a to z upper-cased (" Listed twice   : "), a known area
/// (" Known area     : ") and, without KNOWNAREAS SKIP, a tag the last run
/// added (" Added last run : ", noted with NoteMetAgain) get no entry and no number; every other tag (" Adding to setup: ") is added to
/// `tags`. Asks the known areas as LoadKnownAreas, called before it, left
/// them. Returns the number after the last one given; a failing read of
/// the list ends the run.
int32_t SelectListTags(NewAreaListPass& pass, int32_t number, EntryTags& tags);

/// Puts the entries of `tags`, made of the entry values of `values` (those
/// kEntryValueFields lists: this run's control settings, or a stopped run's
/// as its record keeps them) and numbered upwards from
/// `number`, into `areaControl` and `messageAreas` (which may be one stream
/// when both setup files are one file). A failed write ends the run.
void PutTagEntries(const ControlSettingsValues& values, const EntryTags& tags, int32_t number,
                   SetupStream& areaControl, SetupStream& messageAreas);
