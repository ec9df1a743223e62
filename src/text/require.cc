// The end of a broken invariant: the registered stop, or a bare exit with
// 201 before one is registered.
#include "text/require.h"

#include "platform/process.h"
#include "platform/run_codes.h"

namespace {

InvariantStop gInvariantStop = nullptr;

}  // namespace

void InvariantBroken() {
  if (gInvariantStop != nullptr) gInvariantStop(__builtin_return_address(0));
  platform::ExitProcess(codes::kRangeCheck);
}

void SetInvariantStop(InvariantStop stop) { gInvariantStop = stop; }
