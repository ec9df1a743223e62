// Building a notice line and putting it on the standard error stream and in
// the log. Control bytes from outside are shown as ^X, so that no name or
// word of a file can end the line and write lines of its own.
#include "node/sysop_notice.h"

#include <cstring>

#include "node/activity_log.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "stop/char_output.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

namespace {

// Room is kept for the line end.
constexpr int32_t kNoticeLimit = kNoticeCapacity - 2;

void AddShown(Notice& n, const unsigned char* bytes, int32_t count) {
  n.length = PutShown(n.text, n.length, kNoticeLimit, bytes, count);
}

// A copy of the line with its line end, so that it is written with one call
// and stands whole among other writers of the stream; its length is the
// notice's and 2.
const char* LineOf(const Notice& n) {
  static char line[kNoticeCapacity];
  for (int32_t i = 0; i < n.length; ++i) line[i] = n.text[i];
  line[n.length] = '\r';
  line[n.length + 1] = '\n';
  return line;
}

}  // namespace

void BeginNotice(Notice& n, const char* where) {
  n.length = 0;
  AddToNotice(n, "quorviel: ");
  AddShown(n, reinterpret_cast<const unsigned char*>(where), static_cast<int32_t>(std::strlen(where)));
}

void BeginNotice(Notice& n, const BoundedString& where) {
  n.length = 0;
  AddToNotice(n, "quorviel: ");
  AddToNotice(n, where);
}

void AddToNotice(Notice& n, const char* text) { n.length = PutText(n.text, n.length, kNoticeLimit, text); }

void AddToNotice(Notice& n, const BoundedString& text) { AddShown(n, text.chars, text.length); }

void AddNumberToNotice(Notice& n, int32_t number) { AddToNotice(n, IntToStr(number)); }

void PutNoticeOnStandardOutput(const Notice& n) {
  int32_t written = 0;
  int32_t code = platform::WriteFile(platform::kStandardOutput, reinterpret_cast<const unsigned char*>(LineOf(n)),
                                     n.length + 2, written);
  CheckIoResult(code, Text("standard output"), "writing");
}

void PutNotice(const Notice& n, bool toLog) {
  platform::WriteStandardError(LineOf(n), n.length + 2);
  if (!toLog) return;
  int32_t logged = n.length < kStringCapacity ? n.length : kStringCapacity;
  LogStep(" ", TextOfBytes(reinterpret_cast<const unsigned char*>(n.text), logged));
}
