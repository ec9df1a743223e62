// The setup-file lock: a run holds each setup file locked while it writes
// it, so that two program copies that share a setup file write their
// entries one after the other.
#pragma once

#include <cstdint>

/// True when the open handles `a` and `b` are one file (both setup paths
/// name it, or both are the standard output).
bool AreOneFile(int32_t a, int32_t b);

/// Waits until the open disk file `handle` is locked for this run; the lock
/// goes when the handle is closed or the process ends. A device or pipe,
/// or a file the system cannot lock, is used unlocked.
void LockSetupFile(int32_t handle);
