// The superuser's strict modes over the node directory, the control file and
// the directories the control file names.
#include "node/strict_modes.h"

#include <initializer_list>

#include "lines/console.h"
#include "lines/named_files.h"
#include "node/control_settings.h"
#include "node/node_directory.h"
#include "node/sysop_notice.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"

namespace {

// Ends the run when `path` is open to another account; a missing path passes.
void Check(const BoundedString& path) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  platform::PathOpenness openness = platform::OpennessOf(name);
  if (openness == platform::PathOpenness::kMissing ||
      openness == platform::PathOpenness::kOwnOnly) {
    return;
  }
  // The console gets the short line first; if writing it fails, IoCheck ends the run there, before
  // the notice below is put.
  WriteText(Console, Text("Writable by another account: ") + path);
  EndLine(Console);
  IoCheck();
  const bool otherOwner = openness == platform::PathOpenness::kOtherOwner;
  Notice n;
  BeginNotice(n, name);
  AddToNotice(n, otherOwner
                     ? ": owned by another account: run quorviel as that account, or give it "
                       "to root (chown root) and let no other account write it"
                     : ": writable by group or others: run quorviel as its owner, or take "
                       "their write permission away (chmod go-w)");
  // The notice stays out of the log, whose own directory may be the one refused here.
  PutNotice(n, false);
  EndRun(codes::kUsageOrNotFound);
}

}  // namespace

// An empty path gives an empty result, which the callers skip; a bare name such as "AREAS" has no
// directory part and gives ".", the current directory.
BoundedString DirectoryToCheck(const BoundedString& path) {
  if (path.length == 0) return BoundedString();
  BoundedString directory = DirectoryPart(path);
  return directory.length == 0 ? Text(".") : directory;
}

// A node directory too long to use is passed over, because ReadControlFile ends the run on it with
// its own notice.
void CheckNodeModes() {
  if (!platform::RunsAsSuperuser() || !NodeDirectoryIsUsable()) return;
  // Whoever can write the directory can replace the control file whatever that file's own mode, so
  // both are checked.
  Check(NodeDirectory());
  Check(NodeDirectory() + Text("QUORVIEL.CTL"));
}

// Must run after ReadControlFile: before it the settings are empty and LogEnabled is false, so
// nothing would be checked.
void CheckNamedDirectoryModes() {
  if (!platform::RunsAsSuperuser()) return;
  for (const BoundedString* path : {&ControlSettings.AREACONTROL, &ControlSettings.MESSAGEAREAS}) {
    BoundedString directory = DirectoryToCheck(*path);
    if (directory.length != 0) Check(directory);
  }
  if (LogEnabled) {
    BoundedString directory = DirectoryToCheck(ControlSettings.LOG);
    if (directory.length != 0) Check(directory);
  }
}
