// What every fuzz target needs around the program's code: a private
// temporary directory, whole-file reads and writes, conversions between
// BoundedString and std::string, and a failure report that stops the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/bounded_string.h"

namespace fuzz {

/// Prints "fuzz check failed: " and the formatted text to the standard error
/// stream and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);

/// The bytes as a quoted C string with every unprintable byte as \xHH, cut
/// after 400 bytes, for failure reports.
std::string Shown(const std::string& bytes);

/// A directory of its own for this process, created on the first call
/// (under $TMPDIR or /tmp) and removed with everything in it at exit, also
/// after a failed check or a sanitizer report. Ends with '/'.
const std::string& PrivateDirectory();

/// Removes everything inside `directory` (ending with '/') except the
/// entries named in `keep`, a NUL-separated list; subdirectories are emptied and removed.
void EmptyDirectory(const std::string& directory, const char* keep = "");

/// Replaces the file at `path` by `bytes`; fails the check when it cannot.
void WriteWholeFile(const std::string& path, const std::string& bytes);

/// Reads the whole file at `path` into `bytes`; false when it does not exist.
bool ReadWholeFile(const std::string& path, std::string& bytes);

/// The bytes of `s`.
std::string Str(const BoundedString& s);

/// The first 255 bytes of `bytes` as a BoundedString.
BoundedString Bounded(const std::string& bytes);

/// Takes bytes off the front of a fuzz input.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  /// The next byte, or 0 when the input is used up.
  uint8_t Byte();
  /// Up to `count` next bytes.
  std::string Bytes(size_t count);
  /// Everything that is left.
  std::string Rest() { return Bytes(size_); }
  size_t Left() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace fuzz
