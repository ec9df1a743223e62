// quorviel --check: what a run would find in the control file and the
// node, told on the standard output without writing anything.
#pragma once

/// Reads the control file and the node and writes no file and no log line:
/// prints the settings as the run uses them ($DEFPATH$ filled in), each
/// setup file and whether it exists with its size, START.NUMBER, with
/// KNOWNAREAS SKIP the number of known areas, whether a stopped run's
/// record is waiting, and as root the strict-modes verdict; the warnings
/// and mistakes go to the standard error stream as a run tells them. Ends
/// the run with 0 when a run would start and 1 otherwise (a node a run
/// could not use at all ends it as that run would end).
[[noreturn]] void CheckNode();
