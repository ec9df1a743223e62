// The console line file: written out at every line end, to the terminal.
#include "lines/console.h"

#include "platform/console.h"
#include "stop/failure_exit.h"

LineFile Console;
LineFile StandardInput;

namespace {

// Run by every end of the run, the fault's included: it only writes out
// the console's buffer and closes the two handles.
void CloseStandardFiles() {
  Close(StandardInput);
  Close(Console);
}

}  // namespace

void OpenStandardFiles() {
  platform::CompleteStandardHandles();
  SetName(StandardInput, BoundedString());
  OpenRead(StandardInput);
  SetName(Console, BoundedString());
  Console.handle = platform::OpenConsoleHandle();
  Console.state = LineFileState::kWriting;
  Console.writeOutAtLineEnd = true;
  SetEndRoutine(CloseStandardFiles);
}

void SilenceConsole() { Console.dropsWrites = true; }
