// A stopped setup phase: what the next run does with the record a run left
// behind, taking back its partial entries or finishing its removals.
#pragma once

/// When a setup record is left: if START.NUMBER was saved since, removes
/// the list and the record; otherwise cuts each regular setup file back to
/// its recorded size when the bytes before it are unchanged and those after
/// it are a beginning of the entries the list, the control file and the
/// recorded number give (logging " Taking back    : " and the path), leaves
/// any other one as it is (logging " Left as edited : "), and removes the
/// record. A failing step ends the run.
void TakeBackStoppedRun();

/// The removals after the commit: the list, then the record. A failure
/// ends the run; the next run then only finishes them.
void RemoveListAndRecord();
