// Fuzz target for a whole run: the real program (built with the sanitizers)
// is copied into a temporary program directory and run on an arbitrary
// packet, with a control file and the state files chosen by the input's
// first byte. The run must end with exit code 0, and the files it leaves
// must be sane: the list gone, START.NUMBER one number line, the setup files
// holding the old text and one well-formed entry per area in list order,
// numbered on from the old START.NUMBER, and the console report and the log
// telling the same.
//
// Which unusual tags get an entry is the program's policy (it may refuse a
// tag that could not be stored or used safely), so the check only demands an
// entry for every plain tag whose entry lines fit in 255 characters, that no
// entry has a line that would be cut, and that every entry is for a listed
// tag. The control file's lines end in CR LF, CR or LF alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reference_rules.h"

#ifndef QUORVIEL_FUZZ_PROGRAM
#error "QUORVIEL_FUZZ_PROGRAM must name the sanitized program to run"
#endif

namespace {

constexpr size_t kBlockSize = 524288;
constexpr int kRunSeconds = 20;  // below the -timeout of run-all.sh
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";
const std::string kOldAreaControl = "; old areas\r\n";
const std::string kOldMessageAreas = "; old boards\r\n";
const std::vector<std::string> kLeftOverList = {"OLD.AREA", "LOCAL.CHAT"};

// The first byte of the input. When START.NUMBER comes from the input, the
// next byte is its length and that many bytes its content; the rest is the packet.
enum Option : uint8_t {
  kLogOn = 1 << 0,
  kStartNumberShift = 1,  // two bits: no START.NUMBER, 41, 2147483646, or from the input
  kSetupFilesExist = 1 << 3,
  kOldFilesEndInCtrlZ = 1 << 4,  // otherwise neither old file has an end-of-file mark
  kFewSettings = 1 << 5,
  kListLeftOver = 1 << 6,
  kRelativePacketName = 1 << 7,
};

struct Settings {
  std::string areaControl, messageAreas, log, echo, protect, path, origin, rsec1, rsec2, wsec1,
      wsec2, ssec1, ssec2, flags, address;
};

struct Paths {
  std::string base;     // the private directory
  std::string program;  // the program directory, ending with '/'
  std::string inbound;  // where the packet lies, ending with '/'
  std::string packet;
  std::string output;  // the run's standard output and error
};

Paths gPaths;

std::string Number(int32_t n) { return std::to_string(n); }

int32_t Wrapped(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n & 0xFFFFFFFF)); }

std::string Cut(const std::string& s, size_t capacity = reference::kCapacity) {
  return s.substr(0, capacity);
}

// A tag every policy must give an entry: printable, no path or wildcard
// character, not a directory name.
bool IsPlain(const std::string& tag) {
  if (tag.empty() || tag == "." || tag == "..") return false;
  for (unsigned char c : tag) {
    if (c < 33 || c > 126 || std::strchr("/\\:*?", c) != nullptr) return false;
  }
  return true;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  for (const std::string& x : list) {
    if (x == s) return true;
  }
  return false;
}

// True when `part` can be had from `whole` by leaving items out.
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& x : whole) {
    if (at < part.size() && part[at] == x) ++at;
  }
  return at == part.size();
}

std::vector<std::string> SplitLines(const std::string& bytes, const char* what) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos)
      fuzz::Fail("%s ends in a half line: %s", what, fuzz::Shown(bytes.substr(start)).c_str());
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) fuzz::Fail("cannot create %s", path.c_str());
}

// The control file, its lines ended by `lineEnd`: CR LF, CR or LF alone
// all read the same.
std::string ControlFile(const Settings& s, const std::string& lineEnd) {
  std::string text = "% Control file of the whole-run fuzz target" + lineEnd + lineEnd;
  auto line = [&text, &lineEnd](const char* keyword, const std::string& value) {
    if (!value.empty()) text += std::string(keyword) + " " + value + lineEnd;
  };
  line("AREACONTROL", s.areaControl);
  line("MESSAGEAREAS", s.messageAreas);
  line("LOG", s.log.empty() ? "" : "$DEFPATH$RUN.LOG");
  line("ECHO", s.echo);
  line("PROTECT", s.protect);
  line("PATH", s.path);
  line("ORIGIN", s.origin);
  line("RSEC1", s.rsec1);
  line("RSEC2", s.rsec2);
  line("WSEC1", s.wsec1);
  line("WSEC2", s.wsec2);
  line("SSEC1", s.ssec1);
  line("SSEC2", s.ssec2);
  line("FLAGS", s.flags);
  line("ADDRESS", s.address);
  return text;
}

Settings SettingsFor(uint8_t options) {
  Settings s;
  s.areaControl = gPaths.base + "setup/ECHOES.TXT";
  s.messageAreas = gPaths.base + "setup/BOARDS.TXT";
  if (options & kLogOn) s.log = gPaths.program + "RUN.LOG";
  if (options & kFewSettings) {
    // With AREACONTROL set both templates are needed: a missing one is a
    // mistake of the control file, which stops the run.
    s.echo = "$NAME$";
    s.protect = "$NAME$";
    return s;
  }
  s.echo = "$NAME$ " + gPaths.base + "msg/$name$ -$Number$";
  s.protect = "$Name$ 2:100/1 $NUMBER$";
  s.path = gPaths.base + "msg/";
  s.origin = "Fuzz node,  the place  of tests";
  s.rsec1 = "10";
  s.rsec2 = "20";
  s.wsec1 = "30";
  s.wsec2 = "40";
  s.ssec1 = "50";
  s.ssec2 = "60";
  s.flags = "MLS";
  s.address = "2:100/1";
  return s;
}

std::string AreaControlEntry(const Settings& s, const std::string& tag, int32_t number) {
  const std::string digits = Number(number);
  bool cut = false;
  std::string echo = reference::FillTemplate(s.echo, tag, &digits, cut);
  std::string protect = reference::FillTemplate(s.protect, tag, nullptr, cut);
  return Cut("ECHO " + echo) + "\r\n" + Cut("PROTECT " + protect) + "\r\n";
}

std::string MessageAreaBlock(const Settings& s, const std::string& tag, int32_t number) {
  std::string block = "AREABEGIN\r\n" + Cut("   NAME    " + tag) + "\r\n";
  block += "   NUMBER  " + Number(number) + "\r\n";
  block += "   DESC    " + tag + "\r\n";
  auto optional = [&block](const char* label, const std::string& value) {
    if (!value.empty()) block += std::string(label) + value + "\r\n";
  };
  optional("   ORIGIN  ", s.origin);
  optional("   RSEC1   ", s.rsec1);
  optional("   RSEC2   ", s.rsec2);
  optional("   WSEC1   ", s.wsec1);
  optional("   WSEC2   ", s.wsec2);
  optional("   SSEC1   ", s.ssec1);
  optional("   SSEC2   ", s.ssec2);
  block += "   FLAGS   " + s.flags + "\r\n";
  block += "   ADDRESS " + s.address + "\r\n";
  optional("   PATH    ", s.path);
  return block + "AREAEND\r\n";
}

struct RunResult {
  int exitCode = -1;
  std::string console;  // the standard output: the run has no terminal
  std::string errors;
};

// Runs the program on the packet in a new session without a controlling
// terminal, so that console text goes to the standard output.
RunResult RunProgram(const std::string& argument) {
  std::string program = gPaths.program + "quorviel";
  std::string outPath = gPaths.output + "stdout";
  std::string errPath = gPaths.output + "stderr";
  const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
  const char* envp[] = {"ASAN_OPTIONS=detect_leaks=0:exitcode=86:abort_on_error=0",
                        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87",
                        "PATH=/usr/bin:/bin", nullptr};
  pid_t pid = fork();
  if (pid < 0) fuzz::Fail("fork failed");
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(gPaths.inbound.c_str()) != 0) {
      _exit(126);
    }
    execve(program.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    _exit(127);
  }
  RunResult result;
  int status = 0;
  for (long waited = 0;; ++waited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (waited > kRunSeconds * 1000L) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      fuzz::Fail("the run did not end within %d seconds", kRunSeconds);
    }
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  fuzz::ReadWholeFile(outPath, result.console);
  fuzz::ReadWholeFile(errPath, result.errors);
  if (WIFSIGNALED(status)) {
    fuzz::Fail("the run was killed by signal %d; stderr %s", WTERMSIG(status),
               fuzz::Shown(result.errors).c_str());
  }
  result.exitCode = WEXITSTATUS(status);
  // A packet that cannot be a type-2 packet (shorter than its header, or a
  // zip) is scanned all the same, with a warning naming it first.
  if (result.errors.compare(0, 10, "quorviel: ") == 0) {
    size_t end = result.errors.find("\r\n");
    std::string first = result.errors.substr(0, end);
    if (end != std::string::npos &&
        (first.find(": shorter than a packet header (58 bytes)") != std::string::npos ||
         first.find(": a zip archive (an ARCmail bundle?)") != std::string::npos)) {
      result.errors.erase(0, end + 2);
    }
  }
  return result;
}

// What the list can hold after the scan: `strict` leaves out every tag whose
// fate is the program's choice (one holding a Ctrl-Z, one cut by the end of
// its block), `loose` takes them in.
struct ListModel {
  std::vector<std::string> strict, loose;
};

ListModel ModelList(const std::string& packet, bool leftOver) {
  ListModel model;
  if (leftOver) model.strict = model.loose = kLeftOverList;
  for (size_t start = 0; start < packet.size(); start += kBlockSize) {
    bool cut = false;
    std::string cutTag;
    std::vector<std::string> tags =
        reference::ScanBlock(packet.substr(start, kBlockSize), &cut, &cutTag);
    for (size_t i = 0; i < tags.size() + (cut ? 1 : 0); ++i) {
      bool isCut = i == tags.size();
      // The list holds a tag trimmed and upper-cased.
      std::string tag = reference::Upper(reference::Trim(isCut ? cutTag : tags[i]));
      bool chosen = isCut || tag.find('\x1A') != std::string::npos;
      if (!Contains(model.loose, tag)) model.loose.push_back(tag);
      if (!chosen && !Contains(model.strict, tag)) model.strict.push_back(tag);
    }
  }
  return model;
}

std::vector<std::string> Trimmed(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) out.push_back(reference::Trim(s));
  return out;
}

void ExpectFile(const std::string& path, bool existed, const std::string& before,
                const char* what) {
  std::string now;
  bool exists = fuzz::ReadWholeFile(path, now);
  if (exists != existed || now != before) {
    fuzz::Fail("%s changed in a run without a list: now %s", what,
               exists ? fuzz::Shown(now).c_str() : "absent");
  }
}

void ExpectBytes(const std::string& got, const std::string& expected, const char* what) {
  if (got == expected) return;
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  fuzz::Fail("%s differs at byte %zu: holds %s, expected %s", what, at,
             fuzz::Shown(got.substr(at > 40 ? at - 40 : 0, 160)).c_str(),
             fuzz::Shown(expected.substr(at > 40 ? at - 40 : 0, 160)).c_str());
}

// The log: whole lines, each a time stamp and one blank-led message; the
// scan's three lines, then the setup pass's, with one " Adding to setup: "
// line per entry in entry order.
void CheckLog(const std::string& log, const std::vector<std::string>& expected,
              const std::vector<std::string>& entries) {
  std::vector<std::string> messages;
  for (const std::string& line : SplitLines(log, "the log")) {
    bool stamped = line.size() >= 12;
    for (size_t i = 0; stamped && i < 11; ++i) {
      char c = line[i];
      stamped = (i == 2 || i == 5) ? c == ':' : i == 8 ? c == '.' : c >= '0' && c <= '9';
    }
    if (!stamped || line[11] != ' ' || line.size() > 255) {
      fuzz::Fail("log line without a time stamp or too long: %s", fuzz::Shown(line).c_str());
    }
    messages.push_back(line.substr(11));
  }
  std::vector<std::string> added, others;
  const std::string adding = " Adding to setup: ";
  for (const std::string& m : messages) {
    if (m.compare(0, adding.size(), adding) == 0) {
      added.push_back(m);
    } else {
      others.push_back(m);
    }
  }
  std::vector<std::string> wantedAdded;
  for (const std::string& e : entries) wantedAdded.push_back(Cut(adding + e, 255 - 11));
  if (added != wantedAdded) fuzz::Fail("the log's adding lines do not match the entries written");
  // Lines for tags that got no entry may stand among the others.
  if (!IsSubsequence(expected, others)) {
    std::string shown;
    for (const std::string& m : messages) shown += "\n  " + fuzz::Shown(m);
    fuzz::Fail("the log lacks lines or has them out of order:%s", shown.c_str());
  }
}

// One run's node as the input chose it.
struct Scenario {
  uint8_t options = 0;
  Settings settings;
  std::string packet;
  std::string argument;  // the packet as named on the command line
  bool startExisted = false;
  std::string startBefore;
  int32_t start = 1;  // the first area number the rules give
  bool startIsNumber = true;  // false: the run must stop before any entry
  bool setupExisted = false;
  bool ctrlZ = false;
  std::string areaControlBefore, messageAreasBefore;
  bool leftOver = false;
};

Scenario ReadScenario(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  Scenario s;
  s.options = input.Byte();
  const int startChoice = (s.options >> kStartNumberShift) & 3;
  if (startChoice == 1) s.startBefore = "41\r\n";
  if (startChoice == 2) s.startBefore = "2147483646\r\n";
  if (startChoice == 3) s.startBefore = input.Bytes(input.Byte());
  s.packet = input.Rest();
  s.settings = SettingsFor(s.options);
  s.argument = (s.options & kRelativePacketName) ? "0000ABCD.PKT" : gPaths.packet;
  s.startExisted = startChoice != 0;
  if (s.startExisted) {
    // Only the first line counts, ended by CR LF, CR or LF, not trimmed.
    std::vector<std::string> lines = reference::ReadLines(s.startBefore, true);
    s.startIsNumber = reference::TakeNumber(lines.empty() ? "" : lines[0], s.start);
  }
  s.setupExisted = s.options & kSetupFilesExist;
  s.ctrlZ = s.options & kOldFilesEndInCtrlZ;
  if (s.setupExisted) {
    s.areaControlBefore = kOldAreaControl + (s.ctrlZ ? "\x1A" : "");
    s.messageAreasBefore = kOldMessageAreas + (s.ctrlZ ? "\x1Ajunk" : "");
  }
  s.leftOver = s.options & kListLeftOver;
  return s;
}

// A fresh node: the program directory keeps only the program.
void PrepareNode(const Scenario& s) {
  fuzz::EmptyDirectory(gPaths.base, "node\0");
  fuzz::EmptyDirectory(gPaths.program, "quorviel\0");
  MakeDirectory(gPaths.inbound);
  MakeDirectory(gPaths.output);
  MakeDirectory(gPaths.base + "setup");
  MakeDirectory(gPaths.base + "msg");
  // The line ends follow the packet's length, so that every input of the
  // corpus keeps its meaning and each kind of line end is tried.
  const char* const kLineEnds[] = {"\r\n", "\r", "\n"};
  fuzz::WriteWholeFile(gPaths.program + "QUORVIEL.CTL",
                       ControlFile(s.settings, kLineEnds[s.packet.size() % 3]));
  fuzz::WriteWholeFile(gPaths.packet, s.packet);
  if (s.startExisted) fuzz::WriteWholeFile(gPaths.program + "START.NUMBER", s.startBefore);
  if (s.setupExisted) {
    fuzz::WriteWholeFile(s.settings.areaControl, s.areaControlBefore);
    fuzz::WriteWholeFile(s.settings.messageAreas, s.messageAreasBefore);
  }
  if (s.leftOver) {
    std::string list;
    for (const std::string& tag : kLeftOverList) list += tag + "\r\n";
    fuzz::WriteWholeFile(gPaths.program + "QUORVIEL.TMP", list);
  }
}

// Checks the setup files and START.NUMBER; returns the tags that got an
// entry, in file order, and sets `handled` when the run had a list.
std::vector<std::string> CheckSetup(const Scenario& s, const ListModel& model, bool& handled) {
  const std::string startPath = gPaths.program + "START.NUMBER";
  std::string areaControl, messageAreas;
  bool areaControlExists = fuzz::ReadWholeFile(s.settings.areaControl, areaControl);
  fuzz::ReadWholeFile(s.settings.messageAreas, messageAreas);
  // With only tags of the program's choice found, the list may or may not have been made.
  handled = !model.strict.empty() ||
            (!model.loose.empty() &&
             (areaControlExists != s.setupExisted || areaControl != s.areaControlBefore));
  std::vector<std::string> entries;
  if (!handled) {
    ExpectFile(s.settings.areaControl, s.setupExisted, s.areaControlBefore,
               "the area-control file");
    ExpectFile(s.settings.messageAreas, s.setupExisted, s.messageAreasBefore,
               "the message-area file");
    ExpectFile(startPath, s.startExisted, s.startBefore, "START.NUMBER");
    return entries;
  }

  // The entries written, read from the DESC lines of the message-area file,
  // the old text left out.
  std::string added = messageAreas;
  if (s.setupExisted && added.compare(0, kOldMessageAreas.size(), kOldMessageAreas) == 0) {
    added.erase(0, kOldMessageAreas.size());
  }
  for (const std::string& line : SplitLines(added, "the message-area file")) {
    if (line.compare(0, 11, "   DESC    ") == 0) entries.push_back(line.substr(11));
  }
  if (!IsSubsequence(entries, Trimmed(model.loose))) {
    fuzz::Fail("an entry is for no listed tag, or out of list order");
  }
  // Walked in list order with the number each tag would get: an entry must
  // fit its lines, and a plain tag whose lines fit must have an entry.
  const std::vector<std::string> strict = Trimmed(model.strict);
  size_t listed = 0;
  for (const std::string& tag : Trimmed(model.loose)) {
    int32_t number = Wrapped(static_cast<int64_t>(s.start) + static_cast<int64_t>(listed));
    bool fits = reference::EntryFits(tag, s.settings.echo, s.settings.protect, number);
    if (listed < entries.size() && entries[listed] == tag) {
      if (!fits) fuzz::Fail("an entry has a line cut at 255: %s", fuzz::Shown(tag).c_str());
      ++listed;
    } else if (IsPlain(tag) && fits && Contains(strict, tag)) {
      fuzz::Fail("a plain tag whose lines fit got no entry: %s", fuzz::Shown(tag).c_str());
    }
  }

  std::string wantedAreaControl = s.setupExisted ? kOldAreaControl : kHeader;
  std::string wantedMessageAreas = s.setupExisted ? kOldMessageAreas : kHeader;
  for (size_t i = 0; i < entries.size(); ++i) {
    int32_t number = Wrapped(static_cast<int64_t>(s.start) + static_cast<int64_t>(i));
    wantedAreaControl += AreaControlEntry(s.settings, entries[i], number);
    wantedMessageAreas += MessageAreaBlock(s.settings, entries[i], number);
  }
  ExpectBytes(areaControl, wantedAreaControl, "the area-control file");
  ExpectBytes(messageAreas, wantedMessageAreas, "the message-area file");
  std::string startAfter;
  if (!fuzz::ReadWholeFile(startPath, startAfter)) {
    fuzz::Fail("START.NUMBER is missing after a run with a list");
  }
  int32_t next = Wrapped(static_cast<int64_t>(s.start) + static_cast<int64_t>(entries.size()));
  ExpectBytes(startAfter, Number(next) + "\r\n", "START.NUMBER");
  return entries;
}

std::string BlocksOf(const std::string& packet) {
  return std::to_string((packet.size() + kBlockSize - 1) / kBlockSize);
}

// The console report, with the areas the list gained in this run.
void CheckConsole(const Scenario& s, const ListModel& model, const std::string& console) {
  const std::string areasLabel = "       Areas found: ";
  size_t at = console.find(areasLabel);
  long areasFound =
      at == std::string::npos ? -1 : std::atol(console.c_str() + at + areasLabel.size());
  const size_t already = s.leftOver ? kLeftOverList.size() : 0;
  if (areasFound < static_cast<long>(model.strict.size() - already) ||
      areasFound > static_cast<long>(model.loose.size() - already)) {
    fuzz::Fail("the console reports %ld areas found; the packet has %zu to %zu new ones: %s",
               areasFound, model.strict.size() - already, model.loose.size() - already,
               fuzz::Shown(console).c_str());
  }
  std::string wanted = "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";
  wanted += "Status:\r\n\r\n";
  wanted += "       File size  : " + std::to_string(s.packet.size()) + " bytes\r\n";
  wanted += "       Block read : " + BlocksOf(s.packet) + "\r\n";
  wanted += areasLabel + std::to_string(areasFound) + "\r\n\r\n";
  wanted += "You like it? Yeah!\r\n";
  ExpectBytes(console, wanted, "the console report");
}

// The log lines the run must have written, but for those of the tags.
std::vector<std::string> ExpectedLog(const Scenario& s, bool handled) {
  std::vector<std::string> expected = {Cut(" Processing file: " + s.argument, 255 - 11),
                                       " File size      : " + std::to_string(s.packet.size()),
                                       " Block read     : " + BlocksOf(s.packet)};
  if (s.startExisted) expected.push_back(" Reading        : START.NUMBER file");
  expected.push_back(" Start number is: " + Number(s.start));
  if (handled) {
    if (!s.setupExisted) {
      expected.push_back(" Creating file  : " + s.settings.areaControl);
      expected.push_back(" Creating file  : " + s.settings.messageAreas);
    }
    expected.push_back(" Processing     : " + s.settings.areaControl);
    expected.push_back(" Processing     : " + s.settings.messageAreas);
    expected.push_back(" Closing file   : " + s.settings.areaControl);
    expected.push_back(" Closing file   : " + s.settings.messageAreas);
    expected.push_back(" *************");
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPaths.base = fuzz::PrivateDirectory();
  gPaths.program = gPaths.base + "node/";
  gPaths.inbound = gPaths.base + "in/";
  gPaths.packet = gPaths.inbound + "0000ABCD.PKT";
  gPaths.output = gPaths.base + "out/";
  MakeDirectory(gPaths.program);
  std::string binary;
  if (!fuzz::ReadWholeFile(QUORVIEL_FUZZ_PROGRAM, binary)) {
    fuzz::Fail("cannot read %s", QUORVIEL_FUZZ_PROGRAM);
  }
  fuzz::WriteWholeFile(gPaths.program + "quorviel", binary);
  chmod((gPaths.program + "quorviel").c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scenario s = ReadScenario(data, size);
  PrepareNode(s);
  RunResult run = RunProgram(s.argument);
  if (!s.startIsNumber) {
    // A START.NUMBER that is no number is never guessed: the run stops after
    // the scan, before any entry, and leaves the number and the setup files.
    if (run.exitCode != 106 || run.errors.compare(0, 18, "Runtime error 106 ") != 0) {
      fuzz::Fail("a START.NUMBER of no number: exit code %d; stderr %s", run.exitCode,
                 fuzz::Shown(run.errors).c_str());
    }
    ExpectFile(gPaths.program + "START.NUMBER", true, s.startBefore, "START.NUMBER");
    ExpectFile(s.settings.areaControl, s.setupExisted, s.areaControlBefore, "the area-control file");
    ExpectFile(s.settings.messageAreas, s.setupExisted, s.messageAreasBefore, "the message-area file");
    return 0;
  }
  if (run.exitCode != 0 || !run.errors.empty()) {
    fuzz::Fail("the run ended with exit code %d; stderr %s; console %s", run.exitCode,
               fuzz::Shown(run.errors).c_str(), fuzz::Shown(run.console).c_str());
  }
  std::string list;
  if (fuzz::ReadWholeFile(gPaths.program + "QUORVIEL.TMP", list)) {
    fuzz::Fail("the list file is left after a complete run: %s", fuzz::Shown(list).c_str());
  }
  const ListModel model = ModelList(s.packet, s.leftOver);
  bool handled = false;
  std::vector<std::string> entries = CheckSetup(s, model, handled);
  CheckConsole(s, model, run.console);
  if (s.options & kLogOn) {
    std::string log;
    if (!fuzz::ReadWholeFile(s.settings.log, log)) fuzz::Fail("the log is missing");
    CheckLog(log, ExpectedLog(s, handled), entries);
  }
  return 0;
}
