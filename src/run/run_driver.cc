// The sequence of a run: banner, command line, lock, control file, scan,
// setup, report, end.
#include "run/run_driver.h"

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "platform/run_lock.h"
#include "scan/packet_scanner.h"
#include "scan/run_statistics.h"
#include "setup/setup_writer.h"
#include "setup/stopped_run.h"
#include "text/console.h"
#include "text/control_settings.h"
#include "text/failure_exit.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/line_file.h"
#include "text/sysop_notice.h"

BoundedString PacketFileName;

namespace {

int32_t gWordCount = 0;
BoundedString gFirstWord;
bool gFirstWordCut = false;

void ConsoleLine(const BoundedString& text) {
  WriteText(Console, text);
  EndLine(Console);
  IoCheck();
}

void ConsoleNumberLine(const char* label, int32_t number, const char* after) {
  WriteText(Console, Text(label));
  WriteNumber(Console, number);
  WriteText(Console, Text(after));
  EndLine(Console);
  IoCheck();
}

void WriteBanner() {
  ConsoleLine(Text(kProgramTitle));
  ConsoleLine(Text("Compiled at 10 Jul 1997 on 20:59:42.78"));
  ConsoleLine(BoundedString());
}

// Takes the packet name from the command line; a missing name or packet
// ends the run with its console message and exit code 1.
void CheckCommandLine() {
  if (gWordCount == 0) {
    ConsoleLine(Text("Usage: QUORVIEL filename.pkt"));
    EndRun(codes::kUsageOrNotFound);
  }
  PacketFileName = gFirstWord;
  // A name longer than a string holds cannot be the file that was typed:
  // its first 255 characters may name another file, which is not taken.
  if (gFirstWordCut || !FileExists(PacketFileName)) {
    ConsoleLine(Text("File not found ") + PacketFileName);
    // The full path looked for, on the standard error stream that a hook keeps.
    Notice n;
    if (gFirstWordCut) {
      BeginNotice(n, PacketFileName);
      AddToNotice(n, "...: a name longer than 255 characters is not taken");
    } else {
      char name[kStringCapacity + 1];
      ToSystemName(PacketFileName, name);
      static char full[kNoticeCapacity];
      platform::FullPathOf(name, full, kNoticeCapacity);
      BeginNotice(n, full);
      AddToNotice(n, ": not found");
    }
    PutNotice(n, false);
    EndRun(codes::kUsageOrNotFound);
  }
}

// Runs in one node directory are serialised: a second run waits here until
// the first has ended, so their list, entries and numbers never mix. A
// directory that cannot be locked leaves the run unlocked rather than
// stopped; one that cannot be used ends it with the control file's message.
void LockRun() {
  if (!NodeDirectoryIsUsable()) return;
  char directory[kStringCapacity + 1];
  ToSystemName(NodeDirectory(), directory);
  platform::LockNodeDirectory(directory);
}

void WriteStatusReport() {
  ConsoleLine(Text("Status:"));
  ConsoleLine(BoundedString());
  ConsoleNumberLine("       File size  : ", RunStatistics.PacketSize, " bytes");
  ConsoleNumberLine("       Block read : ", RunStatistics.BlocksRead, "");
  ConsoleNumberLine("       Areas found: ", RunStatistics.AreasFound, "");
  ConsoleLine(BoundedString());
  ConsoleLine(Text("You like it? Yeah!"));
}

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

void SplitCommandLine(int argc, char** argv, int32_t& wordCount, BoundedString& first,
                      bool& firstCut) {
  wordCount = 0;
  first = BoundedString();
  firstCut = false;
  // The arguments read as one line joined by blanks, split again at every
  // run of control bytes and blanks, whatever the shell made of them.
  for (int a = 1; a < argc; ++a) {
    bool inWord = false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(argv[a]); *c != 0; ++c) {
      if (IsSeparator(*c)) {
        inWord = false;
        continue;
      }
      if (!inWord) {
        inWord = true;
        ++wordCount;
      }
      if (wordCount != 1) continue;
      if (first.length < kStringCapacity) {
        first.chars[first.length++] = *c;
      } else {
        firstCut = true;
      }
    }
  }
}

void RunDriver(int argc, char** argv) {
  OpenStandardFiles();
  InstallFailureExit();
  WriteBanner();
  SplitCommandLine(argc, argv, gWordCount, gFirstWord, gFirstWordCut);
  CheckCommandLine();
  LockRun();
  CheckKeptFiles();
  ReadControlFile();
  TakeBackStoppedRun();
  ScanPacket(PacketFileName);
  WriteSetup();
  WriteStatusReport();
  EndRun(codes::kSuccess);
}
