// The sequence of a run: banner, command line, lock, control file, scan of
// every packet, setup, report, end.
#include "run/run_driver.h"

#include <cstddef>

#include "lines/console.h"
#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/control_settings.h"
#include "node/held_directories.h"
#include "node/kept_files.h"
#include "node/strict_modes.h"
#include "node/sysop_notice.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "platform/run_lock.h"
#include "run/command_options.h"
#include "run/command_words.h"
#include "run/dry_run.h"
#include "run/node_check.h"
#include "scan/new_area_list.h"
#include "scan/packet_scanner.h"
#include "scan/run_statistics.h"
#include "setup/setup_transaction.h"
#include "setup/setup_writer.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/program_title.h"

namespace {

int gArgc = 0;
char** gArgv = nullptr;
int32_t gWordCount = 0;
BoundedString gFirstWord;
CommandOptions gOptions;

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

// The answer to --version: the program's name and the package version,
// which the build passes in from the CMake project.
constexpr const char* kVersionLines[] = {"quorviel " QUORVIEL_VERSION};

constexpr const char* kHelpLines[] = {
    "Usage: quorviel [-q] PACKET...",
    "       quorviel [-q] --dry-run PACKET...",
    "       quorviel --check",
    "       quorviel --take-back",
    "Scans the named echomail packets in the order given and gives the areas",
    "they carry their entries in the node's setup files, all in one step.",
    "",
    "The node directory is QUORVIEL_DIR when that is set, otherwise the",
    "program's own directory; it holds the control file QUORVIEL.CTL.",
    "",
    "  -n, --dry-run  scan and show on the standard output the lines each",
    "                 setup file would get; write nothing",
    "  --check        check the control file and the node; write nothing",
    "  --take-back    take a stopped run's entries back (or finish it, when",
    "                 it had committed), and do nothing else",
    "  -q, --quiet    no console text (banner, messages, report)",
    "Options come before the packets; the first other word is a packet, so a",
    "packet named -X.PKT is given as ./-X.PKT.",
    "  --help     show this text",
    "  --version  show the program's name and version",
    "Either of these two only alone on the command line.",
    "",
    "The manual: man quorviel (QUORVIEL.TXT beside quorviel.exe on Windows).",
};

// Writes `lines` to the standard output and ends the run with exit code 0:
// the answer to --help or --version, which a script may capture, so it
// goes neither to the terminal nor after a banner.
template <std::size_t N>
[[noreturn]] void AnswerOption(const char* const (&lines)[N]) {
  LineFile out;
  SetName(out, BoundedString());
  OpenWrite(out);
  IoCheck();
  for (const char* line : lines) {
    WriteText(out, Text(line));
    EndLine(out);
    IoCheck();
  }
  Close(out);
  IoCheck();
  EndRun(codes::kSuccess);
}

// A command line of the one word --help or --version is answered here;
// any other word, one that begins with - too, names a packet.
void AnswerHelpOrVersion() {
  if (gWordCount != 1) return;
  if (gFirstWord == Text("--help")) AnswerOption(kHelpLines);
  if (gFirstWord == Text("--version")) AnswerOption(kVersionLines);
}

// Checks every word of the command line, each a packet name, before
// anything is read or written: no word gives the usage line, and the first
// word that names no file (or a directory) its not-found line, each with
// exit code 1.
void CheckCommandLine() {
  const int32_t packets = gWordCount - gOptions.optionWords;
  // A check and a take-back look at the node alone.
  const bool check = gOptions.mode == RunMode::kCheck;
  const bool takeBack = gOptions.mode == RunMode::kTakeBack;
  if (gOptions.modeGivenTwice || (check || takeBack ? packets != 0 : packets == 0)) {
    ConsoleLine(Text(check      ? "Usage: QUORVIEL --check"
                     : takeBack ? "Usage: QUORVIEL --take-back"
                                : "Usage: QUORVIEL filename.pkt"));
    Notice n;
    BeginNotice(n, "usage");
    AddToNotice(n, gOptions.modeGivenTwice ? ": --check, --dry-run and --take-back do not go together"
                   : check                 ? ": --check takes no packet"
                   : takeBack              ? ": --take-back takes no packet"
                                           : ": no packet named; see quorviel --help");
    if (gOptions.optionWords != 0) PutNotice(n, false);
    EndRun(codes::kUsageOrNotFound);
  }
  CommandWords words{gArgc, gArgv};
  SkipOptionWords(words, gOptions);
  BoundedString name;
  bool cut = false;
  while (NextCommandWord(words, name, cut)) {
    // A name longer than a string holds cannot be the file that was typed:
    // its first 255 characters may name another file, which is not taken.
    if (!cut && FileExists(name)) continue;
    ConsoleLine(Text("File not found ") + name);
    // The full path looked for, on the standard error stream that a hook keeps.
    Notice n;
    if (cut) {
      BeginNotice(n, name);
      AddToNotice(n, "...: a name longer than 255 characters is not taken");
    } else {
      char system[kStringCapacity + 1];
      ToSystemName(name, system);
      static char full[kNoticeCapacity];
      platform::FullPathOf(system, full, kNoticeCapacity);
      BeginNotice(n, full);
      AddToNotice(n, ": not found");
    }
    PutNotice(n, false);
    EndRun(codes::kUsageOrNotFound);
  }
}

// Runs in one node directory are serialised: a second run waits here, a
// bounded time, until the first has ended, so their list, entries and
// numbers never mix. A node that cannot be locked leaves the run unlocked
// rather than stopped; one that cannot be used ends it with the control
// file's message.
void LockRun() {
  if (!NodeDirectoryIsUsable()) return;
  TakeRunLock();
}

// Scans the packets in the order given, all into the one new-area list.
void ScanPackets() {
  CommandWords words{gArgc, gArgv};
  SkipOptionWords(words, gOptions);
  BoundedString name;
  bool cut = false;
  while (NextCommandWord(words, name, cut)) ScanPacket(name);
  EndScan();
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

// The dry run: a run that writes nothing. A stopped run's record would be
// taken back first, which a dry run cannot do; it says so instead.
[[noreturn]] void DryRun() {
  LogEnabled = false;
  if (FileExists(SetupRecordPath())) {
    Notice n;
    BeginNotice(n, SetupRecordPath());
    AddToNotice(n, ": a stopped run's record is waiting; the next run takes it back before its "
                   "scan, so a dry run cannot show what it would write (see quorviel --check)");
    PutNotice(n, false);
    EndRun(codes::kUsageOrNotFound);
  }
  KeepNewAreaListInMemory();
  ScanPackets();
  ShowSetupEntries();
  EndRun(codes::kSuccess);
}

}  // namespace

// What --take-back did, on the standard output; the run ends here, having
// written nothing but what settling the stopped run wrote.
[[noreturn]] void TellTakeBack(StoppedRunOutcome outcome) {
  Notice n;
  BeginNotice(n, SetupRecordPath());
  AddToNotice(n, outcome == StoppedRunOutcome::kNone        ? ": no stopped run's record is waiting"
                 : outcome == StoppedRunOutcome::kTakenBack ? ": the stopped run was taken back"
                                                             : ": the stopped run had committed; it was finished");
  PutNoticeOnStandardOutput(n);
  EndRun(codes::kSuccess);
}

void RunDriver(int argc, char** argv) {
  OpenStandardFiles();
  InstallFailureExit();
  gArgc = argc;
  gArgv = argv;
  SplitCommandLine(argc, argv, gWordCount, gFirstWord);
  AnswerHelpOrVersion();
  gOptions = ReadCommandOptions(argc, argv);
  // A check and a dry run answer on the standard output, which the console
  // text would share when there is no terminal.
  if (gOptions.quiet || gOptions.mode != RunMode::kRun) SilenceConsole();
  WriteBanner();
  CheckCommandLine();
  HoldNodeDirectory();
  CheckNodeModes();
  LockRun();
  CheckKeptFileModes();
  CheckKeptFiles();
  if (gOptions.mode == RunMode::kCheck) CheckNode();
  ReadControlFile();
  HoldNamedDirectories();
  CheckNamedDirectoryModes();
  ConfineRun(argc, argv);
  if (gOptions.mode == RunMode::kDryRun) DryRun();
  StoppedRunOutcome stopped = TakeBackStoppedRun();
  if (gOptions.mode == RunMode::kTakeBack) TellTakeBack(stopped);
  ScanPackets();
  WriteSetup();
  WriteStatusReport();
  EndRun(codes::kSuccess);
}
