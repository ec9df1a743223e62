// quorviel --dry-run: a run up to its first entry, the entries shown on
// the standard output instead of written.
#pragma once

/// After the scan of a dry run (its list kept in memory): numbers the
/// listed areas from START.NUMBER as the setup phase does, with KNOWNAREAS
/// and the unsafe-tag rule, and writes on the standard output, for each
/// setup file, a line naming it and the exact lines the run would append
/// (a missing file's header line first). Writes no file and no log line. A
/// failure the run would meet before its first entry (START.NUMBER that
/// holds no number, a setup file in a missing directory) ends the run with
/// its run-time error.
void ShowSetupEntries();
