// The fault seam: a test build of the file services that counts every call
// and fails a chosen one, so that a unit test can fail each call of a run
// in turn from inside the process. Only a platform library compiled with
// QUORVIEL_FAULT_SEAM has it; in the program's own build the point at the
// top of each file service is empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The kinds of file service a seam counts and fails; each service is of one.
enum class SeamCall : uint8_t {
  kOpen,            // OpenFile, OpenKeptFile, OpenDiscardingOutput
  kRead,            // ReadFile
  kReadAt,          // ReadFileAt
  kWrite,           // WriteFile
  kSeek,            // SeekFile
  kTruncate,        // TruncateFile
  kClose,           // CloseFile
  kQuery,           // QueryOpenFile, DescribeFile
  kReplace,         // ReplaceFile (matched by the name it replaces)
  kMoveWhereNone,   // MoveFileWhereNone (matched by the name it moves to)
  kDelete,          // DeletePath
  kLookUp,          // LookUpPath
  kIdentify,        // IdentifyPath
  kKeptFault,       // FaultOfKeptFile
  kLock,            // LockOpenFile
  kSyncFile,        // SyncFile
  kSyncDirectory,   // SyncDirectory
  kCreateWhole,     // CreateWholeFile
};

// Every kind, in order, for a sweep over them.
inline constexpr SeamCall kSeamCalls[] = {
    SeamCall::kOpen,     SeamCall::kRead,          SeamCall::kReadAt,      SeamCall::kWrite,
    SeamCall::kSeek,     SeamCall::kTruncate,      SeamCall::kClose,       SeamCall::kQuery,
    SeamCall::kReplace,  SeamCall::kMoveWhereNone, SeamCall::kDelete,      SeamCall::kLookUp,
    SeamCall::kIdentify, SeamCall::kKeptFault,     SeamCall::kLock,        SeamCall::kSyncFile,
    SeamCall::kSyncDirectory, SeamCall::kCreateWhole,
};

/// The kind's name, as the seam's report and a test's case name give it
/// ("open", "read-at", ...).
const char* SeamCallName(SeamCall kind);

// The code an armed call returns in place of the service's work, when it is
// not one of the program's I/O codes: the process ends at once, as a kill
// ends it, with no stop routine and no report.
inline constexpr int32_t kSeamKill = INT32_MIN;

// The exit code of a process the seam ended with kSeamKill.
inline constexpr int32_t kSeamKillExit = 137;

// One call the seam saw: its kind and the file's name (a handle's name is
// the one it was opened by; "" for a handle the seam did not see opened).
struct SeamCallSeen {
  SeamCall kind;
  std::string name;
};

/// Forgets every call seen, every armed fault and every handle's name.
void ResetFaultSeam();

/// Arms the seam: the `nth` (from 1) call of `kind` from now on whose
/// file's name holds `namePart` ("" for any) does none of its work and
/// returns `code`, an I/O code (kDiskFull, kAccessDenied, ...) or
/// kSeamKill. Several faults may be armed at once; each fires once, and
/// each writes "fault seam: KIND NAME" to the standard error stream as it
/// fires.
void ArmFaultSeam(SeamCall kind, const char* namePart, int32_t nth, int32_t code);

/// The calls seen since the last reset, in order.
const std::vector<SeamCallSeen>& FaultSeamCalls();

/// How many of the calls seen since the last reset were of `kind` and had
/// a name holding `namePart` ("" for any).
int32_t CountSeamCalls(SeamCall kind, const char* namePart = "");

/// How many armed faults have fired since the last reset.
int32_t FiredSeamFaults();

// What the one line at the top of a file service asks; not for other use.

/// Counts a call of `kind` on the file `name`; returns 0, or the code of
/// an armed fault that fires here (ending the process for kSeamKill).
int32_t AskFaultSeam(SeamCall kind, const char* name);

/// As AskFaultSeam, for a call on an open handle, named by its open; a
/// close's call forgets that name, failed or not.
int32_t AskFaultSeam(SeamCall kind, int32_t handle);

// Notes the name of a handle that an open gives, when the open returns: a
// handle of -1 or less was not opened. A close's call forgets it again.
class SeamOpenNote {
 public:
  SeamOpenNote(const char* name, const int32_t& handle) : name_(name), handle_(handle) {}
  ~SeamOpenNote();
  SeamOpenNote(const SeamOpenNote&) = delete;
  SeamOpenNote& operator=(const SeamOpenNote&) = delete;

 private:
  const char* name_;
  const int32_t& handle_;
};

}  // namespace platform

// The first line of a file service's body: in a seam build it counts the
// call of the kind `call` (a SeamCall's name) on `target` (a path or a
// handle) and, when an armed fault fires, runs the expressions after them
// (the outputs a failure sets) and returns the fault's code. Empty
// otherwise, the expressions unevaluated.
#ifdef QUORVIEL_FAULT_SEAM
#define QUORVIEL_FAULT_POINT(call, target, ...)                                          \
  if (const int32_t quorvielSeamCode = ::platform::AskFaultSeam(::platform::SeamCall::call, \
                                                                target);                  \
      quorvielSeamCode != 0) {                                                            \
    __VA_ARGS__;                                                                          \
    return quorvielSeamCode;                                                              \
  }
// The first line of an open: as QUORVIEL_FAULT_POINT, and the name of the
// handle it gives in `handle` is noted when it returns.
#define QUORVIEL_FAULT_OPEN(path, handle, ...)                        \
  const ::platform::SeamOpenNote quorvielSeamNote(path, handle);     \
  QUORVIEL_FAULT_POINT(kOpen, path, __VA_ARGS__)
#else
#define QUORVIEL_FAULT_POINT(call, target, ...) static_cast<void>(0)
#define QUORVIEL_FAULT_OPEN(path, handle, ...) static_cast<void>(0)
#endif
