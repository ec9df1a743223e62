// The check of an invariant whose breach would corrupt a file, kept in every
// build: a broken one is a run-time error stop like any other (201).
#pragma once

/// Ends the run with run-time error 201 (kRangeCheck) and its report, naming
/// the code address in the caller of the failed check: an invariant broke,
/// and going on could corrupt a file. The stop routine runs, as at any
/// run-time error stop. Never returns.
[[noreturn, gnu::noinline, gnu::cold]] void InvariantBroken();

/// Checks an invariant whose breach would corrupt a file, in every build
/// (unlike assert, which NDEBUG removes).
inline void Require(bool holds) {
  if (!holds) [[unlikely]] InvariantBroken();
}
