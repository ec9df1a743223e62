// The search of a block of bytes for a short pattern that opens with a zero
// byte, taken in the widest steps the processor offers, with a portable
// step that every processor can take and that gives the same answers.
#pragma once

namespace platform {

/// The length of a pattern the search looks for: a zero byte and five more.
inline constexpr int kZeroLedPatternLength = 6;

/// Returns the first place p from `at` on, at most `last`, at which the six
/// bytes p[0] to p[5] equal `pattern`, whose first byte is zero; `last` + 1
/// when there is none. `at` must lie at most one byte past `last`; no byte
/// before `at` or after `last` + 5 is read. Takes the vector step where the
/// processor has one (unless UsePortableByteSearch turned it off), the
/// portable one elsewhere.
const unsigned char* FindZeroLedPattern(const unsigned char* at, const unsigned char* last,
                                        const unsigned char* pattern);

/// The same search in the portable step alone, on any processor.
const unsigned char* FindZeroLedPatternPortable(const unsigned char* at, const unsigned char* last,
                                                const unsigned char* pattern);

/// True when FindZeroLedPattern takes a vector step: the processor has one,
/// this system's build can use it, and the portable step is not forced.
bool TakesVectorByteSearch();

/// Forces the portable step for every later FindZeroLedPattern (true), or
/// lets it take the vector step where there is one (false, the default), so
/// that a test can run both on the same bytes.
void UsePortableByteSearch(bool portable);

}  // namespace platform
