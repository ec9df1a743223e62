// Every code a run can end with: the exit codes of an ordinary end, the I/O
// codes that file operations record, and the run-time error numbers, each
// named once with its meaning, and the one rule that turns a code into an
// exit code.
#pragma once

#include <cstdint>

namespace codes {

// Ordinary ends.
inline constexpr int32_t kSuccess = 0;           // a complete run
inline constexpr int32_t kUsageOrNotFound = 1;   // usage, not-found, control-file mistakes, strict modes, or a check that a run would not start

// I/O codes recorded by the file operations; a failing one ends the run as
// the run-time error of the same number. System codes without a name here
// are recorded as themselves up to 88 and negated above it.
inline constexpr int32_t kFileNotFound = 2;      // the file does not exist
inline constexpr int32_t kPathNotFound = 3;      // a directory of the path does not exist
inline constexpr int32_t kTooManyOpenFiles = 4;  // no file handle left
inline constexpr int32_t kAccessDenied = 5;      // read-only file, directory, no permission, I/O error
inline constexpr int32_t kBrokenPipe = 32;       // the console or standard output pipe was closed
inline constexpr int32_t kNameTooLong = 36;      // a file name too long for the system, or one
                                                 // of the control file that 255 characters would cut
inline constexpr int32_t kValueTooLarge = 75;    // a file past 2 GiB - 1, or an endless input
inline constexpr int32_t kBadFileContent = 100;  // a kept file does not hold what the program writes there
inline constexpr int32_t kShortWrite = 101;      // the disk took part of a write, or a file-size limit
inline constexpr int32_t kNotBound = 102;        // a file used before it was named
inline constexpr int32_t kNotOpen = 103;         // a file closed or used while not open
inline constexpr int32_t kNotOpenForReading = 104;
inline constexpr int32_t kNotOpenForWriting = 105;
inline constexpr int32_t kNotANumber = 106;      // START.NUMBER's first line is no 32-bit number
inline constexpr int32_t kDiskFull = -112;       // the system's code 112, recorded negated: ends as 144

// Run-time errors raised by the program or by a processor fault.
inline constexpr int32_t kDivisionByZero = 200;
inline constexpr int32_t kRangeCheck = 201;      // array bounds, or a broken invariant of the program
inline constexpr int32_t kStackOverflow = 202;
inline constexpr int32_t kHeapOverflow = 203;    // out of memory: the scan buffer or any other
inline constexpr int32_t kInvalidPointer = 204;  // the scan buffer could not be given back
inline constexpr int32_t kFloatOverflow = 205;
inline constexpr int32_t kFloatUnderflow = 206;
inline constexpr int32_t kInvalidFloatOperation = 207;
inline constexpr int32_t kFloatInexact = 208;
inline constexpr int32_t kFloatDenormal = 209;
inline constexpr int32_t kIntegerOverflow = 215;
inline constexpr int32_t kAccessViolation = 216;
inline constexpr int32_t kUnknownFault = 217;    // a processor fault without a row of its own
inline constexpr int32_t kNoSuccess = 255;       // a failure whose code's low byte is 0

}  // namespace codes

/// The exit code of a run that ends with `code`: its low 8 bits, taken as a
/// two's-complement value (-112 gives 144). A code other than 0 whose low
/// 8 bits are 0 gives 255, so that a failure never exits as a success.
constexpr int32_t ExitCodeOf(int32_t code) {
  int32_t number = static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFu);
  return number == 0 && code != 0 ? codes::kNoSuccess : number;
}

// The codes of the program's own, which no system error stands for: a file
// used in a state that forbids it, a write the disk took only part of, a
// number that is none. `reason` is the detail line's text for the code, or
// nullptr where the code always comes with a reason of its own.
struct OwnCode {
  int32_t code;
  const char* reason;
};

inline constexpr OwnCode kOwnCodes[] = {
    {codes::kShortWrite, "fewer bytes written than given"},
    {codes::kNotBound, "file not named"},
    {codes::kNotOpen, "file not open"},
    {codes::kNotOpenForReading, "file not open for reading"},
    {codes::kNotOpenForWriting, "file not open for writing"},
    {codes::kNotANumber, nullptr},
};

/// The row of kOwnCodes for `code`; nullptr for a code a system error gives.
constexpr const OwnCode* OwnCodeOf(int32_t code) {
  for (const OwnCode& own : kOwnCodes) {
    if (own.code == code) return &own;
  }
  return nullptr;
}

// One row of the table of exit codes, for the manual page and its test.
struct RunCode {
  int32_t code;         // the exit code
  const char* name;     // the name above
  const char* meaning;  // one line
};

inline constexpr RunCode kRunCodes[] = {
    {codes::kSuccess, "kSuccess", "a complete run"},
    {codes::kUsageOrNotFound, "kUsageOrNotFound", "no packet named, the packet or QUORVIEL.CTL missing, mistakes in QUORVIEL.CTL, root refused, or --check found that a run would not start"},
    {codes::kFileNotFound, "kFileNotFound", "a file does not exist"},
    {codes::kPathNotFound, "kPathNotFound", "a directory of a path does not exist"},
    {codes::kTooManyOpenFiles, "kTooManyOpenFiles", "no file handle left"},
    {codes::kAccessDenied, "kAccessDenied", "a read-only file, a directory, no permission, or an I/O error"},
    {codes::kBrokenPipe, "kBrokenPipe", "the console or standard output pipe was closed"},
    {codes::kNameTooLong, "kNameTooLong", "a file name too long for the system, or a file name of the control file longer than 255 characters"},
    {codes::kValueTooLarge, "kValueTooLarge", "a file of 2 GiB or more"},
    {codes::kBadFileContent, "kBadFileContent", "a file the program keeps does not hold what the program writes there"},
    {codes::kShortWrite, "kShortWrite", "the disk took part of a write, or a file-size limit was reached"},
    {codes::kNotBound, "kNotBound", "a file used before it was named"},
    {codes::kNotOpen, "kNotOpen", "a file used while not open"},
    {codes::kNotOpenForReading, "kNotOpenForReading", "a file read while not open for reading"},
    {codes::kNotOpenForWriting, "kNotOpenForWriting", "a file written while not open for writing"},
    {codes::kNotANumber, "kNotANumber", "the first line of START.NUMBER is not a number from -2147483648 to 2147483647"},
    {ExitCodeOf(codes::kDiskFull), "kDiskFull", "the disk is full"},
    {codes::kDivisionByZero, "kDivisionByZero", "division by zero"},
    {codes::kRangeCheck, "kRangeCheck", "an index out of bounds, or a broken invariant of the program"},
    {codes::kStackOverflow, "kStackOverflow", "the stack is used up"},
    {codes::kHeapOverflow, "kHeapOverflow", "out of memory"},
    {codes::kInvalidPointer, "kInvalidPointer", "the scan buffer could not be given back"},
    {codes::kFloatOverflow, "kFloatOverflow", "floating-point overflow"},
    {codes::kFloatUnderflow, "kFloatUnderflow", "floating-point underflow or stack check"},
    {codes::kInvalidFloatOperation, "kInvalidFloatOperation", "invalid floating-point operation"},
    {codes::kFloatInexact, "kFloatInexact", "inexact floating-point result"},
    {codes::kFloatDenormal, "kFloatDenormal", "denormal floating-point operand"},
    {codes::kIntegerOverflow, "kIntegerOverflow", "integer overflow"},
    {codes::kAccessViolation, "kAccessViolation", "access to memory the program may not touch"},
    {codes::kUnknownFault, "kUnknownFault", "any other processor fault"},
    {codes::kNoSuccess, "kNoSuccess", "a failure whose code would read as success"},
};
