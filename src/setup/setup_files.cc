// Opening, creating, locking and checking the setup files.
#include "setup/setup_files.h"

#include <cstring>
#include <string>

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/kept_files.h"
#include "node/sysop_notice.h"
#include "platform/console.h"
#include "platform/run_codes.h"
#include "setup/line_walk.h"
#include "stop/io_error.h"
#include "text/program_title.h"
#include "text/string_helpers.h"

namespace {

using namespace codes;

const BoundedString& ShownName(const SetupFile& f) {
  static const BoundedString kStandardOutput = Text("standard output");
  return f.path.length != 0 ? f.path : kStandardOutput;
}

// A missing setup file is made whole with its header line and takes its
// name only where no file is, so that a run killed meanwhile leaves no
// empty or headless file, and of two runs that make it at once one makes
// it and the other uses that file.
bool CreateIfMissing(const BoundedString& path) {
  if (FileExists(path)) return false;
  LogStep(" Creating file  : ", path);
  BoundedString header = SetupHeaderLine();
  if (path.length == 0) {
    // The standard output gets the header where the entries go.
    int32_t written = 0;
    int32_t code = platform::WriteFile(platform::kStandardOutput, header.chars, header.length,
                                       written);
    CheckIoResult(code, Text("standard output"), "writing");
    return false;
  }
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  bool existed = false;
  int32_t code = platform::CreateWholeFile(name, header.chars, header.length, existed);
  CheckIoResult(code, path, "creating");
  return !existed;
}

// Opens the setup file at `path` (the standard output for an empty one).
// False when it does not exist and `mayBeMissing`; any other failed open
// ends the run, so that a failed call is never taken for a missing file.
bool OpenOne(SetupFile& f, const BoundedString& path, bool mayBeMissing) {
  f.path = path;
  f.handle = -1;
  f.regular = false;
  f.identity = platform::FileIdentity();
  if (path.length == 0) {
    f.handle = platform::kStandardOutput;
  } else {
    // Open for reading too, so that a file that cannot be read is never written.
    int32_t code = OpenByName(path, platform::FileAccess::kAppend, f.handle);
    if (code != 0) f.handle = -1;
    if (code == kFileNotFound && mayBeMissing) return false;
    CheckIoResult(code, path, OpeningOperation(platform::FileAccess::kAppend));
  }
  int64_t size = 0;
  int32_t code = platform::QueryOpenFile(f.handle, f.regular, size, f.identity);
  CheckIoResult(code, ShownName(f), "reading");
  // The standard output keeps what it gets: it belongs to whoever redirected it.
  if (path.length == 0) f.regular = false;
  // A setup file is a line file, none of which is used past 2 GiB - 1.
  if (f.regular && IsPastReadBound(size)) {
    SetIoError(kValueTooLarge, path, "measuring");
    IoCheck();
  }
  return true;
}

// True when both setup files are open and are one file.
bool SameFile(const SetupFile& a, const SetupFile& b) {
  return a.handle >= 0 && b.handle >= 0 && platform::IsSameFile(a.identity, b.identity);
}

// Locks the open setup file when it is a disk file, waiting a bounded
// time; a file the system cannot lock is used unlocked.
void LockOne(const SetupFile& f) {
  if (f.regular) LockSharedFile(f.handle, f.path);
}

bool Before(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// True when the path of the open disk file still names it; a file that is
// no disk file, or is left closed, has nothing to check. A look-up that
// fails otherwise than by finding nothing ends the run.
bool StillNamed(const SetupFile& f) {
  if (!f.regular) return true;
  char name[kStringCapacity + 1];
  ToSystemName(f.path, name);
  platform::FileIdentity now;
  int32_t code = platform::IdentifyPath(name, now);
  if (code == kFileNotFound || code == kPathNotFound) return false;
  CheckIoResult(code, f.path, "looking up");
  return platform::IsSameFile(now, f.identity);
}

// Locks the open files of `files` in the order of their identities, so that
// two nodes naming the same files in either order never wait for each
// other. False when a path has come to name another file meanwhile.
bool LockInOrder(SetupFiles& files) {
  SetupFile* first = &files.areaControl;
  SetupFile* second = &files.messageAreas;
  if (!files.oneFile && Before(second->identity, first->identity)) {
    first = &files.messageAreas;
    second = &files.areaControl;
  }
  LockOne(*first);
  if (!files.oneFile) LockOne(*second);
  return StillNamed(*first) && (files.oneFile || StillNamed(*second));
}

// True when the open file holds the header line alone: a file this run
// made and has taken back to nothing of its own. A failed read leaves its
// code in `code`.
bool HoldsHeaderOnly(const SetupFile& f, int32_t& code) {
  BoundedString header = SetupHeaderLine();
  bool isDiskFile = false;
  int64_t size = 0;
  code = platform::DescribeFile(f.handle, isDiskFile, size);
  if (code != 0 || size != header.length) return false;
  unsigned char bytes[kStringCapacity];
  int32_t got = 0;
  code = platform::ReadFileAt(f.handle, 0, bytes, header.length, got);
  return code == 0 && got == header.length &&
         std::memcmp(bytes, header.chars, static_cast<size_t>(got)) == 0;
}

// Reads up to `count` bytes at `offset`; the count read, or -1 with the
// code pending when a read fails.
int32_t ReadUpTo(const SetupFile& f, int64_t offset, unsigned char* bytes, int32_t count) {
  int32_t got = 0;
  while (got < count) {
    int32_t n = 0;
    int32_t code = platform::ReadFileAt(f.handle, offset + got, bytes + got, count - got, n);
    if (code != 0) {
      SetIoError(code, f.path, "reading");
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The reason a setup file's end is torn, or nullptr when it is whole.
const char* TornEnd(const SetupFile& f) {
  int64_t size = SizeOfSetupFile(f);
  // Enough of the end to hold the whole last block.
  constexpr int32_t kLooked = 16 * 1024;
  int32_t wanted = size < kLooked ? static_cast<int32_t>(size) : kLooked;
  std::string tail(static_cast<size_t>(wanted), '\0');
  int32_t got = ReadUpTo(f, size - wanted, reinterpret_cast<unsigned char*>(tail.data()), wanted);
  IoCheck();
  if (got != wanted) {
    SetIoRefusal(kAccessDenied, f.path, "reading", "it changed while it was locked");
    IoCheck();
  }
  // The end is where the end-of-file mark is, when there is one.
  tail.resize(static_cast<size_t>(
      EndOfFileMarkIn(reinterpret_cast<const unsigned char*>(tail.data()), static_cast<int32_t>(tail.size()))));
  if (!tail.empty() && tail.back() != '\n') return "ends inside a line";
  // The text looked at may begin inside a line.
  size_t from = wanted == size ? 0 : tail.find('\n') + 1;
  bool inBlock = false;
  ForEachLine(tail, from, [&inBlock](std::string_view line) {
    if (line == "AREABEGIN") inBlock = true;
    if (line == "AREAEND") inBlock = false;
  });
  return inBlock ? "ends inside a block, with no AREAEND after its last AREABEGIN" : nullptr;
}

}  // namespace

BoundedString SetupHeaderLine() { return Text("; ") + Text(kProgramTitle) + Text("\r\n"); }

void OpenAndLockSetupFiles(SetupFiles& files, bool create, bool mayBeMissing, bool log) {
  const BoundedString& areaControl = ControlSettings.AREACONTROL;
  const BoundedString& messageAreas = ControlSettings.MESSAGEAREAS;
  for (int32_t attempt = 0;; ++attempt) {
    if (create) {
      files.areaControl.path = areaControl;
      files.messageAreas.path = messageAreas;
      files.areaControl.created = false;
      files.messageAreas.created = false;
      files.areaControl.created = CreateIfMissing(areaControl);
      files.messageAreas.created = CreateIfMissing(messageAreas);
    }
    for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
      const BoundedString& path = f == &files.areaControl ? areaControl : messageAreas;
      if (log) LogStep(" Processing     : ", path);
      if (mayBeMissing && path.length == 0) {
        *f = SetupFile();
        continue;
      }
      if (!OpenOne(*f, path, mayBeMissing)) *f = SetupFile();
    }
    files.oneFile = SameFile(files.areaControl, files.messageAreas);
    if (LockInOrder(files)) return;
    CloseSetupFile(files.areaControl);
    CloseSetupFile(files.messageAreas);
    if (attempt == 100) {
      SetIoRefusal(kAccessDenied, areaControl, "locking",
                   "a setup file kept being replaced while the run waited for it");
      IoCheck();
    }
  }
}

void CloseSetupFile(SetupFile& f) {
  if (f.handle < 0) return;
  int32_t code = platform::CloseFile(f.handle);
  f.handle = -1;
  CheckIoResult(code, ShownName(f), "closing");
}

int32_t RemoveCreatedFile(const SetupFile& f) {
  if (!f.created) return 0;
  int32_t code = 0;
  if (!HoldsHeaderOnly(f, code) || !StillNamed(f)) return code;
  char name[kStringCapacity + 1];
  ToSystemName(f.path, name);
  code = platform::DeletePath(name);
  if (code != 0) return code;
  char directory[kStringCapacity + 1];
  ToSystemName(DirectoryPart(f.path), directory);
  return platform::SyncDirectory(directory);
}

void RemoveOwnCreatedFiles(SetupFiles& files) {
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (!f->created) continue;
    if (f->handle >= 0) {
      RemoveCreatedFile(*f);
      continue;
    }
    // Made, but the stop came before it was opened.
    SetupFile opened = *f;
    if (OpenByName(f->path, platform::FileAccess::kRead, opened.handle) != 0) continue;
    int64_t size = 0;
    if (platform::QueryOpenFile(opened.handle, opened.regular, size, opened.identity) == 0 &&
        opened.regular) {
      RemoveCreatedFile(opened);
    }
    platform::CloseFile(opened.handle);
  }
}

bool ReadSetupFileAt(const SetupFile& f, int64_t offset, unsigned char* bytes, int32_t count) {
  int32_t got = ReadUpTo(f, offset, bytes, count);
  IoCheck();
  return got == count;
}

int64_t SizeOfSetupFile(const SetupFile& f) {
  bool isDiskFile = false;
  int64_t size = 0;
  int32_t code = platform::DescribeFile(f.handle, isDiskFile, size);
  CheckIoResult(code, f.path, "reading");
  return size;
}

void ReadWholeSetupFile(const SetupFile& f, std::string& bytes) {
  int64_t size = SizeOfSetupFile(f);
  // Opened setup files are never used past 2 GiB - 1.
  if (IsPastReadBound(size)) {
    SetIoError(kValueTooLarge, f.path, "measuring");
    IoCheck();
  }
  bytes.assign(static_cast<size_t>(size), '\0');
  int32_t got = ReadUpTo(f, 0, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int32_t>(size));
  IoCheck();
  if (got != size) {
    SetIoRefusal(kAccessDenied, f.path, "reading", "it changed while it was locked");
    IoCheck();
  }
}

void RefuseTornEnds(const SetupFiles& files) {
  for (const SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (!f->regular || (f == &files.messageAreas && files.oneFile)) continue;
    const char* why = TornEnd(*f);
    if (why == nullptr) continue;
    Notice n;
    BeginNotice(n, f->path);
    AddToNotice(n, ": ");
    AddToNotice(n, why);
    AddToNotice(n, ", as a run stopped in its entries leaves it: run the node whose run that "
                   "was again, so that it takes its entries back, or end the entry by hand");
    PutNotice(n, false);
    SetIoRefusal(kBadFileContent, f->path, "appending",
                 "a stopped run's entry is torn at its end; nothing was written");
    IoCheck();
  }
}
