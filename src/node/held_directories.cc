// Holding the node directory and the directories the control file names,
// over platform/held_directory.h.
#include "node/held_directories.h"

#include <initializer_list>

#include "lines/console.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/control_values.h"
#include "node/sysop_notice.h"
#include "platform/held_directory.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"

namespace {

// Holds `directory`; the superuser's run ends at a link in its last
// component. A failure to hold leaves the directory to be used by its name,
// as every run did before, and to the opens that then meet the same fault.
void Hold(const BoundedString& directory) {
  char name[kStringCapacity + 1];
  ToSystemName(directory, name);
  const bool superuser = platform::RunsAsSuperuser();
  platform::HoldRefusal refusal = platform::HoldRefusal::kNone;
  platform::HoldDirectory(name, !superuser, refusal);
  if (refusal != platform::HoldRefusal::kSymbolicLink) return;
  WriteText(Console, Text("Symbolic link refused: ") + directory);
  EndLine(Console);
  IoCheck();
  Notice n;
  BeginNotice(n, name);
  AddToNotice(n, ": a symbolic link, which a run as root does not follow: name the directory "
                 "it leads to, so that no other account can turn the run elsewhere");
  PutNotice(n, false);
  EndRun(codes::kUsageOrNotFound);
}

}  // namespace

BoundedString DirectoryToCheck(const BoundedString& path) {
  if (path.length == 0) return BoundedString();
  BoundedString directory = DirectoryPart(path);
  return directory.length == 0 ? Text(".") : directory;
}

void HoldNodeDirectory() {
  if (NodeDirectoryIsUsable()) Hold(NodeDirectory());
}

void HoldNamedDirectories() {
  for (const BoundedString* path : {&ControlSettings.AREACONTROL, &ControlSettings.MESSAGEAREAS,
                                    &ControlSettings.LOG}) {
    if (path == &ControlSettings.LOG && !LogEnabled) continue;
    BoundedString directory = DirectoryToCheck(*path);
    if (directory.length != 0) Hold(directory);
  }
}
