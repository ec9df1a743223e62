// The pending I/O error code that every file operation records its failure
// in, and its detail: the file, the operation and the system's reason.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

/// 0 when no error is pending; a failing file operation stores its code
/// here, replacing any code already pending.
extern int32_t PendingIoError;

/// Returns the pending code and clears it.
int32_t TakeIoError();

/// The name of the file a failure is recorded for: the characters of a
/// text with `chars` and `length` (a BoundedString, of the layer above),
/// which converts to it wherever a call passes one.
struct FailedFileName {
  template <typename Text>
  FailedFileName(const Text& text) : chars(text.chars), length(text.length) {}
  const unsigned char* chars;
  int32_t length;
};

// What failed, beside the pending code: the file, the operation and the
// system's error, for the line the failure exit writes after its report.
struct IoErrorDetail {
  int32_t code = 0;          // the pending code it belongs to; 0 when none
  char name[256] = {};       // the file's name, NUL-terminated
  const char* operation = "";  // a text that lives for the whole run
  int32_t systemError = 0;   // the system's error number, 0 when none
  const char* reason = nullptr;  // the program's own reason in place of the system's
};

/// The detail of the pending code, when its operation recorded one.
extern IoErrorDetail PendingIoDetail;

/// Sets `code` as the pending code, as a failing file operation does,
/// with the file's `name`, the `operation` that failed (such as "opening for
/// reading") and the system's error of the failure. Safe in a signal handler.
void SetIoError(int32_t code, const FailedFileName& name, const char* operation);

/// As SetIoError, for a file the program itself refuses: `reason` (a
/// text that lives for the whole run) says why, in place of the system's.
void SetIoRefusal(int32_t code, const FailedFileName& name, const char* operation,
                  const char* reason);

/// Sets the pending code of a failed open of `name`: as SetIoRefusal with
/// `refusal` when the opener refused the file by a rule of the program's own
/// (`refusal` not nullptr), otherwise as SetIoError.
void SetOpenFailure(int32_t code, const FailedFileName& name, const char* operation,
                    const char* refusal);

/// The operation a failed open of `access` names in the detail line, such
/// as "opening for reading" or "creating".
const char* OpeningOperation(platform::FileAccess access);

/// Builds into `out` (kIoDetailLineCapacity bytes) the line
/// "quorviel: NAME: OPERATION: REASON" with CR LF for the pending detail
/// when it belongs to the code `exitCode` ends the run with; returns its
/// length, 0 when there is no such detail.
int32_t FormatIoErrorDetail(int32_t exitCode, char* out);

inline constexpr int32_t kIoDetailLineCapacity = 512;
