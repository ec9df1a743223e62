// The superuser's strict modes over the node directory, the control file,
// the kept files, the files and directories the control file names and the
// directories above them; and the run's confinement to those paths.
#include "node/strict_modes.h"

#include <initializer_list>

#include "lines/console.h"
#include "lines/kept_names.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/control_settings.h"
#include "node/held_directories.h"
#include "node/sysop_notice.h"
#include "platform/confinement.h"
#include "platform/file_system.h"
#include "platform/held_directory.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"

namespace {

// Ends the run with the strict-modes refusal of `name` for `openness`.
[[noreturn]] void Refuse(const char* name, platform::PathOpenness openness) {
  WriteText(Console, Text("Writable by another account: ") + Text(name));
  EndLine(Console);
  IoCheck();
  const char* how = nullptr;
  switch (openness) {
    case platform::PathOpenness::kOtherOwner:
      how = ": owned by another account: run quorviel as that account, or give it to root "
            "(chown root) and let no other account write it";
      break;
    case platform::PathOpenness::kDefaultAcl:
      how = ": its default ACL lets another account write the files made in it: run quorviel "
            "as its owner, or remove the default ACL (setfacl -k)";
      break;
    default:
      how = ": writable by group or others: run quorviel as its owner, or take their write "
            "permission away (chmod go-w)";
      break;
  }
  Notice n;
  BeginNotice(n, name);
  AddToNotice(n, how);
  PutNotice(n, false);
  EndRun(codes::kUsageOrNotFound);
}

bool Passes(platform::PathOpenness openness) {
  return openness == platform::PathOpenness::kMissing ||
         openness == platform::PathOpenness::kOwnOnly;
}

// Ends the run when `path` is open to another account; a missing path
// passes. With `above`, the directories above it are checked too.
void Check(const BoundedString& path, bool above) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  platform::PathOpenness openness = platform::OpennessOf(name);
  if (!Passes(openness)) Refuse(name, openness);
  if (!above || openness == platform::PathOpenness::kMissing) return;
  static char directory[kNoticeCapacity];
  openness = platform::OpennessOfDirectoriesAbove(name, directory, kNoticeCapacity);
  if (!Passes(openness)) Refuse(directory, openness);
  // A held directory is judged again where it really lies now, its parents
  // reached from its handle: the names above may have been changed since.
  openness = platform::OpennessOfHeldDirectory(name, directory, kNoticeCapacity);
  if (!Passes(openness)) Refuse(directory, openness);
}

}  // namespace

void CheckNodeModes() {
  if (!platform::RunsAsSuperuser() || !NodeDirectoryIsUsable()) return;
  Check(NodeDirectory(), true);
  Check(NodeDirectory() + Text("QUORVIEL.CTL"), false);
}

void CheckKeptFileModes() {
  if (!platform::RunsAsSuperuser() || !NodeDirectoryIsUsable()) return;
  for (int32_t i = 0; const char* kept = KeptFileName(i); ++i) {
    const BoundedString path = NodeDirectory() + Text(kept);
    char name[kStringCapacity + 1];
    ToSystemName(path, name);
    // The record is judged when it is read; what is no regular file with
    // one link is CheckKeptFiles' to refuse.
    platform::KeptFileFault fault = platform::KeptFileFault::kNone;
    if (path == NodeDirectory() + Text("QUORVIEL.JNL") || platform::FaultOfKeptFile(name, fault) != 0 ||
        fault != platform::KeptFileFault::kNone) {
      continue;
    }
    Check(path, false);
  }
}

void CheckNamedDirectoryModes() {
  if (!platform::RunsAsSuperuser()) return;
  for (const BoundedString* path : {&ControlSettings.AREACONTROL, &ControlSettings.MESSAGEAREAS}) {
    BoundedString directory = DirectoryToCheck(*path);
    if (directory.length != 0) Check(directory, true);
  }
  if (LogEnabled) {
    BoundedString directory = DirectoryToCheck(ControlSettings.LOG);
    if (directory.length != 0) Check(directory, true);
  }
  // The files themselves, where they are disk files: a device or a FIFO
  // keeps nothing another account could have put there for the run.
  for (const BoundedString* path : {&ControlSettings.AREACONTROL, &ControlSettings.MESSAGEAREAS,
                                    &ControlSettings.LOG}) {
    if (path == &ControlSettings.LOG && !LogEnabled) continue;
    char name[kStringCapacity + 1];
    ToSystemName(*path, name);
    if (platform::PathIsRegularFile(name)) Check(*path, true);
  }
}

namespace {

bool IsWordSeparator(unsigned char c) { return c >= 1 && c <= 32; }

void AllowDirectoryOf(const BoundedString& path, bool writes) {
  if (path.length == 0) return;
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  platform::AllowDirectoryOf(name, writes);
}

}  // namespace

void ConfineRun(int argc, char** argv) {
  platform::BeginConfinement();
  // The packets: every word of the command line, as the run reads them.
  for (int i = 1; i < argc; ++i) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(argv[i]);
    while (*c != 0) {
      while (*c != 0 && IsWordSeparator(*c)) ++c;
      BoundedString word;
      for (; *c != 0 && !IsWordSeparator(*c); ++c) {
        if (word.length < kStringCapacity) word.chars[word.length++] = *c;
      }
      if (word.length != 0) AllowDirectoryOf(word, false);
    }
  }
  char node[kStringCapacity + 1];
  ToSystemName(NodeDirectory(), node);
  platform::AllowPath(node, true);
  AllowDirectoryOf(ControlSettings.AREACONTROL, true);
  AllowDirectoryOf(ControlSettings.MESSAGEAREAS, true);
  if (LogEnabled) AllowDirectoryOf(ControlSettings.LOG, true);
  // The standard streams' stand-in, and the list of locks that names the
  // process holding a setup file's lock.
  platform::AllowPath("/dev/null", true);
  platform::AllowPath("/proc/locks", false);
  platform::Confine();
}
