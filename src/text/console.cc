// The console line file: written out at every line end, to the terminal.
#include "text/console.h"

#include "platform/console.h"

LineFile Console;
LineFile StandardInput;

void OpenStandardFiles() {
  platform::CompleteStandardHandles();
  SetName(StandardInput, BoundedString());
  OpenRead(StandardInput);
  SetName(Console, BoundedString());
  Console.handle = platform::OpenConsoleHandle();
  Console.state = LineFileState::kWriting;
  Console.writeOutAtLineEnd = true;
}
