// The setup-file lock over the platform's file lock.
#include "setup/setup_file_lock.h"

#include "platform/file_system.h"

bool AreOneFile(int32_t a, int32_t b) {
  platform::FileIdentity first;
  platform::FileIdentity second;
  // A handle that cannot be identified counts as a different file, so two failed lookups are never
  // taken for one file by equal leftover values.
  if (!platform::IdentifyHandle(a, first) || !platform::IdentifyHandle(b, second)) return false;
  return first.device == second.device && first.inode == second.inode;
}

void LockSetupFile(int32_t handle) {
  if (!platform::IsDiskFile(handle)) return;
  platform::LockOpenFile(handle);
}
