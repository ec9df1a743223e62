// The table that gives every Windows handle the program opens a small
// number, so that the program's handles stay 32-bit numbers whatever the
// size of a Windows handle.
#include "platform/windows/handle_table.h"

namespace platform {
namespace {

struct Slot {
  HANDLE system = INVALID_HANDLE_VALUE;
  bool appends = false;
};

// A run has at most a handful of files open at once; a full table is
// reported as "too many open files", as a descriptor limit is on Linux.
constexpr int32_t kSlots = 256;
constexpr int32_t kFirstOpened = 3;
Slot gSlots[kSlots];

const DWORD kStandard[kFirstOpened] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

HANDLE SystemHandleOf(int32_t handle) {
  if (handle < 0 || handle >= kSlots) return INVALID_HANDLE_VALUE;
  if (handle < kFirstOpened) {
    // Asked for each time, so that standard handles set after start-up count.
    HANDLE standard = GetStdHandle(kStandard[handle]);
    return standard == nullptr ? INVALID_HANDLE_VALUE : standard;
  }
  return gSlots[handle].system;
}

int32_t AdmitSystemHandle(HANDLE system, bool appends) {
  for (int32_t i = kFirstOpened; i < kSlots; ++i) {
    if (gSlots[i].system == INVALID_HANDLE_VALUE) {
      gSlots[i].system = system;
      gSlots[i].appends = appends;
      return i;
    }
  }
  return -1;
}

bool AppendsOnly(int32_t handle) {
  return handle >= kFirstOpened && handle < kSlots && gSlots[handle].appends;
}

HANDLE ForgetSystemHandle(int32_t handle) {
  if (handle < kFirstOpened || handle >= kSlots) return INVALID_HANDLE_VALUE;
  HANDLE system = gSlots[handle].system;
  gSlots[handle] = Slot();
  return system;
}

}  // namespace platform
