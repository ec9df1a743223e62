// Confinement on Windows: the console program has no such restriction of
// its own process, so every run goes on as it is.
#include "platform/confinement.h"

namespace platform {

bool CanConfine() { return false; }

void BeginConfinement() {}

void AllowPath(const char*, bool) {}

void AllowDirectoryOf(const char*, bool) {}

ConfinementOutcome Confine() { return ConfinementOutcome::kUnsupported; }

}  // namespace platform
