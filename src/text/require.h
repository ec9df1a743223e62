// The check of an invariant whose breach would corrupt a file, kept in every
// build, and the routine it ends the run through, which the stop registers.
#pragma once

/// Ends the run through the routine SetInvariantStop registered (the
/// run-time error 201 of the stop), naming its caller: an invariant broke,
/// and going on could corrupt a file. Until a routine is registered the
/// process ends with 201 and no report. Never returns.
[[noreturn, gnu::noinline, gnu::cold]] void InvariantBroken();

/// Checks an invariant whose breach would corrupt a file, in every build
/// (unlike assert, which NDEBUG removes).
inline void Require(bool holds) {
  if (!holds) [[unlikely]] InvariantBroken();
}

/// The routine a broken invariant ends the run through: it is given the code
/// address in the caller of the failed check, and never returns.
using InvariantStop = void (*)(const void* caller);

/// Registers the routine InvariantBroken ends the run through.
void SetInvariantStop(InvariantStop stop);
