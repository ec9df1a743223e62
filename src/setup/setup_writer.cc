// The setup phase: the entries of every listed area written to the two
// setup files as one step with a recorded start and one commit point.
#include "setup/setup_writer.h"

#include "lines/line_file.h"
#include "lines/list_file.h"
#include "lines/named_files.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/sysop_notice.h"
#include "setup/area_number_store.h"
#include "setup/known_areas.h"
#include "setup/last_run.h"
#include "setup/setup_entries.h"
#include "setup/setup_stream.h"
#include "setup/setup_transaction.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

namespace {

SetupStream gAreaControlStream;
SetupStream gMessageAreasStream;

// Tells the sysop that areas of these packets were left out because the
// last run gave them entries: these packets, or some of them, ran before.
void TellAreasOfTheLastRun() {
  int32_t count = TagsMetAgain().count;
  if (count == 0) return;
  Notice n;
  BeginNotice(n, LastRunPath());
  AddToNotice(n, ": ");
  AddNumberToNotice(n, count);
  AddToNotice(n, count == 1 ? " area was" : " areas were");
  AddToNotice(n, " given entries by the last run (numbers from ");
  AddNumberToNotice(n, LastRunStart());
  AddToNotice(n, " to before ");
  AddNumberToNotice(n, LastRunEnd());
  AddToNotice(n, "), and not again");
  PutNotice(n, true);
}

}  // namespace

void WriteSetup() {
  bool stored = false;
  int32_t number = LoadAreaNumber(stored);
  LogStep(" Start number is: ", IntToStr(number));
  BoundedString listPath = NewAreaListPath();
  if (!FileExists(listPath)) return;
  // Only a run with a list looks its tags up among the last run's.
  ReadLastRun();
  NewAreaListPass list;
  OpenListPass(list);
  SetupFiles files;
  OpenSetupFiles(files);
  // Read under the setup files' locks, before the first entry, so that no
  // other run adds an area in between: the known areas, and the numbers
  // the message-area file holds, which no new area may be given.
  LoadKnownAreas();
  number = NumberOnFromHeldAreas(number, stored);
  EntryTags tags;
  int32_t next = SelectListTags(list, number, tags);
  CloseListPass(list);
  // The tags are chosen: their look-up tables are not needed for the
  // record and the entries, which may be many.
  ForgetKnownTags();
  TellAreasOfTheLastRun();
  RefuseHeldNumbers(number, next);
  const ControlSettingsValues& values = ControlSettings;
  BeginSetupTransaction(files, number, next, values, tags, gAreaControlStream, gMessageAreasStream);
  SetupStream& messageAreas = files.oneFile ? gAreaControlStream : gMessageAreasStream;
  PutTagEntries(values, tags, number, gAreaControlStream, messageAreas);
  LogStep(" Closing file   : ", ControlSettings.AREACONTROL);
  LogStep(" Closing file   : ", ControlSettings.MESSAGEAREAS);
  CommitSetupTransaction(files, next, gAreaControlStream, messageAreas);
  LogStep(" *************", BoundedString());
}
