// The setup transaction: the record QUORVIEL.JNL that lets a stopped setup
// phase be found and taken back, the commit that makes its entries count,
// the last committed run kept as QUORVIEL.DON, and both take-backs. The
// states and rules it keeps are set out at the top of setup_transaction.cc.
#pragma once

#include <cstdint>

#include "setup/setup_files.h"
#include "setup/setup_record.h"
#include "setup/setup_stream.h"

/// Opens both setup files, making a missing one with its header line, and
/// locks them (see OpenAndLockSetupFiles); a stop from here removes a file
/// this run made while it holds its header alone. A file whose end is torn
/// stops the run before anything is written (RefuseTornEnds).
void OpenSetupFiles(SetupFiles& files);

/// Makes the record of the phase durable: the numbers `start` to `end`
/// (the number after the last entry), each setup file's state, the entry
/// values of `values`, the `tags` that get entries and those the last run
/// gave, met again; then cuts each file at its Ctrl-Z and begins the
/// writing streams. From here a run-time error stop takes the entries
/// back. A failing step ends the run. `tags` is lent to the record, not
/// copied, and holds the same tags again on return.
void BeginSetupTransaction(SetupFiles& files, int32_t start, int32_t end,
                           const ControlSettingsValues& values, EntryTags& tags,
                           SetupStream& areaControl, SetupStream& messageAreas);

/// Writes the streams out and through to the disk with the new START.NUMBER
/// holding `end`, then renames it into place (the commit), removes the
/// list, keeps the record as the last run's and closes the setup files. A
/// failure before the rename takes the entries back; one after it says
/// that they count.
void CommitSetupTransaction(SetupFiles& files, int32_t end, SetupStream& areaControl,
                            SetupStream& messageAreas);

// What TakeBackStoppedRun found and did.
enum class StoppedRunOutcome : uint8_t { kNone, kTakenBack, kFinished };

/// When a setup record is left: finishes a committed run, or takes a
/// stopped run's bytes back from the setup files as they are now; a node
/// whose files contradict each other, or whose stopped run's bytes cannot
/// be told apart, stops with 100 before anything is written, telling the
/// sysop where they stand. A failing step ends the run and keeps the record
/// and the list.
StoppedRunOutcome TakeBackStoppedRun();

/// Reads the last committed run's record QUORVIEL.DON, when there is one,
/// for the setup phase's lookups (RememberLastRun); one that does not read
/// whole, or that another account could have written, ends the run.
void ReadLastRun();

/// The record's path: the node directory and "QUORVIEL.JNL".
BoundedString SetupRecordPath();
