// The system error of the last failed Linux call, kept for its reason text.
#pragma once

#include <cstdint>

namespace platform {

/// Forgets the system error of an earlier failure, for a refusal by a rule
/// of the program's own, which has none.
void ForgetSystemError();

/// Keeps `error` as the system's reason of a refusal that the program
/// records under a code of its own choosing (a link refused with 5).
void NoteSystemError(int32_t error);

}  // namespace platform
