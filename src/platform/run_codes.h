// Every code the program can end with, each named once with its meaning;
// the manual page's EXIT STATUS section is this table in prose.
#pragma once

#include <cstdint>

namespace quorviel {

struct RunCode {
  std::int32_t code;
  const char* name;
  const char* meaning;
};

inline constexpr RunCode kRunCodes[] = {
    {0, "Complete", "a complete run"},
    {1, "NotFound", "usage message, packet not found, or QUORVIEL.CTL not found"},
    {2, "FileNotFound", "file not found at open"},
    {3, "PathNotFound", "a missing directory, or a path part that is not a directory"},
    {4, "TooManyOpenFiles", "too many open files"},
    {5, "AccessDenied", "no permission, read-only file or file system, a directory, or EIO"},
    {32, "BrokenPipe", "console text or standard output written to a pipe nobody reads"},
    {75, "ValueOverflow", "a packet of 2 GiB or more"},
    {101, "ShortWrite", "a disk file took fewer bytes than written, or the file-size limit"},
    {102, "FileNotBound", "a line file used before it was given a name"},
    {103, "FileNotOpen", "a file closed or used when not open"},
    {104, "NotOpenForReading", "a line file read when not open for reading"},
    {105, "NotOpenForWriting", "a line file written when not open for writing"},
    {144, "DiskFull", "disk full or quota exceeded"},
    {200, "DivisionByZero", "integer division by zero"},
    {201, "RangeCheck", "array bounds exceeded"},
    {202, "StackOverflow", "stack exhausted"},
    {203, "HeapOverflow", "the scan buffer could not be had"},
    {204, "InvalidPointer", "release of an unknown scan buffer"},
    {205, "FloatOverflow", "floating-point overflow"},
    {206, "FloatUnderflow", "floating-point underflow or stack check"},
    {207, "InvalidFloatOperation", "floating-point invalid operation"},
    {208, "FloatInexact", "floating-point inexact result"},
    {209, "FloatDenormal", "floating-point denormal operand"},
    {215, "ArithmeticOverflow", "integer overflow"},
    {216, "AccessViolation", "SIGSEGV or SIGBUS"},
    {217, "UnknownFault", "another fault signal"},
    {255, "NoSuccess", "a system code whose low byte is 0"},
};

}  // namespace quorviel
