// The setup transaction swept with the fault seam, call by call: every
// file-service call of one whole setup phase failed in turn, or the process
// killed there, and every call of the take-back of a stopped run failed in
// turn. After each, the setup files, START.NUMBER and the list are as before
// the phase or as after a whole one, and the next run leaves them exactly as
// one whole run: never an entry twice, never one lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lines/console.h"
#include "node/control_settings.h"
#include "node/held_directories.h"
#include "node/kept_files.h"
#include "platform/fault_seam.h"
#include "platform/run_codes.h"
#include "setup/setup_transaction.h"
#include "setup/setup_writer.h"
#include "stop/failure_exit.h"
#include "support/unit_support.h"

namespace {

using platform::SeamCall;

// The files whose bytes the transaction answers for.
const char* const kResultFiles[] = {"AREAS.BBS", "MSGAREAS.CFG", "START.NUMBER", "QUORVIEL.TMP"};

// A node's files by name; a file that is absent has no entry.
using NodeFiles = std::map<std::string, std::string>;

NodeFiles ReadNode(const unit::TempDir& dir) {
  NodeFiles files;
  for (const char* name : kResultFiles) {
    if (dir.Exists(name)) files[name] = dir.Read(name);
  }
  return files;
}

// The bytes shown with C escapes, for a failure's message.
std::string Shown(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n\n      ";
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

std::string Shown(const NodeFiles& files) {
  std::string s;
  for (const char* name : kResultFiles) {
    auto f = files.find(name);
    s += "  ";
    s += name;
    s += ": ";
    if (f == files.end()) {
      s += "(absent)";
    } else {
      s += '"';
      s += Shown(f->second);
      s += '"';
    }
    s += '\n';
  }
  return s;
}

// The same file in both, or absent from both.
bool SameFile(const NodeFiles& a, const NodeFiles& b, const char* name) {
  auto x = a.find(name);
  auto y = b.find(name);
  if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
  return x->second == y->second;
}

// The setup files and START.NUMBER the same in both: the entries and the
// next number, without the list.
bool SameEntries(const NodeFiles& a, const NodeFiles& b) {
  return SameFile(a, b, "AREAS.BBS") && SameFile(a, b, "MSGAREAS.CFG") && SameFile(a, b, "START.NUMBER");
}

// One fault to arm: the `nth` call of `kind` on a file whose name holds
// `namePart` returns `code` (or kills the process).
struct Fault {
  SeamCall kind;
  std::string namePart;
  int32_t nth;
  int32_t code;
};

constexpr const char* kCallLine = "seam call ";
constexpr const char* kSettledLine = "seam settled ";

// The setup phase of a run, in the forked child, as the run driver has it
// after the node's checks and before the scan: a stopped run settled, then
// the listed areas given their entries. The control file is read first,
// with the seam unarmed; then the seam counts from nothing, with `faults`
// armed. With `tellCalls` the calls are written to the standard error
// stream, and how many of them settled a stopped run.
[[noreturn]] void RunSetupPhase(const std::string& node, const std::vector<Fault>& faults,
                                bool tellCalls) {
  setenv("QUORVIEL_DIR", node.c_str(), 1);
  OpenStandardFiles();
  SilenceConsole();
  InstallFailureExit();
  HoldNodeDirectory();
  ReadControlFile();
  HoldNamedDirectories();
  platform::ResetFaultSeam();
  for (const Fault& f : faults) platform::ArmFaultSeam(f.kind, f.namePart.c_str(), f.nth, f.code);
  TakeBackStoppedRun();
  const size_t settled = platform::FaultSeamCalls().size();
  WriteSetup();
  if (tellCalls) {
    std::fprintf(stderr, "%s%zu\n", kSettledLine, settled);
    for (const platform::SeamCallSeen& call : platform::FaultSeamCalls()) {
      std::fprintf(stderr, "%s%d %s\n", kCallLine, static_cast<int>(call.kind), call.name.c_str());
    }
    std::fflush(stderr);
  }
  EndRun(codes::kSuccess);
}

unit::ChildOutcome RunPhase(const unit::TempDir& dir, const std::vector<Fault>& faults = {},
                            bool tellCalls = false) {
  return unit::RunInChild([&] { RunSetupPhase(dir.path(), faults, tellCalls); });
}

// The calls a phase made, in order, and how many of them settled a stopped run.
struct PhaseCalls {
  std::vector<platform::SeamCallSeen> calls;
  size_t settled = 0;

  int32_t Count(SeamCall kind) const {
    int32_t n = 0;
    for (const auto& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }

  // Where the `nth` call of `kind` stands among all the calls.
  size_t IndexOf(SeamCall kind, int32_t nth) const {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == kind && --nth == 0) return i;
    }
    return calls.size();
  }
};

PhaseCalls ParseCalls(const std::string& text) {
  PhaseCalls phase;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kSettledLine, 0) == 0) {
      phase.settled = std::stoul(line.substr(std::char_traits<char>::length(kSettledLine)));
    } else if (line.rfind(kCallLine, 0) == 0) {
      std::string rest = line.substr(std::char_traits<char>::length(kCallLine));
      size_t blank = rest.find(' ');
      phase.calls.push_back({static_cast<SeamCall>(std::stoi(rest.substr(0, blank))),
                             blank == std::string::npos ? std::string() : rest.substr(blank + 1)});
    }
  }
  return phase;
}

// A node before its setup phase: the control file (its setup files and log
// named from $DEFPATH$) and the files the phase meets.
struct NodeCase {
  const char* name;
  std::string control;
  NodeFiles files;
};

const std::string kControl =
    "AREACONTROL $DEFPATH$AREAS.BBS\r\nMESSAGEAREAS $DEFPATH$MSGAREAS.CFG\r\n"
    "LOG $DEFPATH$RUN.LOG\r\nECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n";
const std::string kList = "ALPHA\r\nBRAVO\r\nCHARLIE\r\n";
const std::string kOldAreas = "; old areas\r\nECHO OLD 1\r\nPROTECT OLD\r\n\x1a";
const std::string kOldBlocks = "AREABEGIN\r\n   NAME    OLD\r\n   NUMBER  1\r\nAREAEND\r\n";

const NodeCase kNodes[] = {
    // The area-control file ends in a Ctrl-Z, which the phase cuts and a
    // take-back puts back.
    {"OldFilesOneEndingInCtrlZ", kControl,
     {{"AREAS.BBS", kOldAreas}, {"MSGAREAS.CFG", kOldBlocks}, {"START.NUMBER", "7\r\n"}, {"QUORVIEL.TMP", kList}}},
    // Both setup files are made with their header line, and START.NUMBER.
    {"NoSetupFileNorNumber", kControl, {{"QUORVIEL.TMP", kList}}},
    // One file for both: its entries go through one stream.
    {"BothEntriesInOneFile",
     "AREACONTROL $DEFPATH$AREAS.BBS\r\nMESSAGEAREAS $DEFPATH$AREAS.BBS\r\n"
     "ECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n",
     {{"AREAS.BBS", kOldAreas}, {"START.NUMBER", "7\r\n"}, {"QUORVIEL.TMP", kList}}},
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

void MakeNode(const unit::TempDir& dir, const NodeCase& c) {
  dir.Write("QUORVIEL.CTL", c.control);
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
}

// The node's files after one whole phase, and the calls it made.
struct Reference {
  NodeFiles after;
  PhaseCalls phase;
};

Reference WholePhase(const NodeCase& c, const std::vector<Fault>& stop = {}) {
  unit::TempDir dir("quorviel-sweep");
  MakeNode(dir, c);
  if (!stop.empty()) {
    unit::ChildOutcome stopped = RunPhase(dir, stop);
    EXPECT_EQ(stopped.exitCode, platform::kSeamKillExit) << "the stopped run: " << stopped.standardError;
  }
  unit::ChildOutcome whole = RunPhase(dir, {}, true);
  EXPECT_EQ(whole.exitCode, 0) << whole.standardError;
  Reference r;
  r.after = ReadNode(dir);
  r.phase = ParseCalls(whole.standardError);
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "a whole phase leaves no record";
  EXPECT_FALSE(r.phase.calls.empty()) << "the seam saw the phase's calls";
  return r;
}

// True for a call that CreateWholeFile makes itself, after the new file
// has its name: the write-through of its directory.
bool InsideCreateWhole(const PhaseCalls& phase, SeamCall kind, int32_t nth) {
  size_t at = phase.IndexOf(kind, nth);
  auto is = [&](size_t back, SeamCall k) { return at >= back && phase.calls[at - back].kind == k; };
  if (kind == SeamCall::kSyncDirectory) return is(1, SeamCall::kCreateWhole);
  if (kind == SeamCall::kSyncFile) return is(1, SeamCall::kSyncDirectory) && is(2, SeamCall::kCreateWhole);
  return false;
}

std::string Ordinal(int32_t n) {
  return std::to_string(n) + (n % 10 == 1 && n % 100 != 11   ? "st"
                              : n % 10 == 2 && n % 100 != 12 ? "nd"
                              : n % 10 == 3 && n % 100 != 13 ? "rd"
                                                             : "th");
}

std::string CaseLabel(const PhaseCalls& phase, SeamCall kind, int32_t nth, const char* what) {
  size_t at = phase.IndexOf(kind, nth);
  std::string name = at < phase.calls.size() ? phase.calls[at].name : "?";
  return std::string(what) + " at the " + Ordinal(nth) + " " + platform::SeamCallName(kind) +
         " call (" + name + ")";
}

// The report a run-time error stop writes first, after the seam's own line.
bool StartsWithReport(const std::string& standardError, int32_t code) {
  size_t line = standardError.find("fault seam: ");
  size_t after = line == std::string::npos ? 0 : standardError.find('\n', line) + 1;
  std::string report = "Runtime error " + std::to_string(ExitCodeOf(code)) + " at ";
  return standardError.compare(after, report.size(), report) == 0;
}

constexpr const char* kCommittedNote = "do not run these packets again";

// The run after a stopped one, unarmed, leaves the node as one whole run.
void ExpectNextRunCompletes(const unit::TempDir& dir, const NodeFiles& after) {
  unit::ChildOutcome next = RunPhase(dir);
  EXPECT_EQ(next.exitCode, 0) << "the next run: " << next.standardError;
  NodeFiles now = ReadNode(dir);
  EXPECT_TRUE(now == after) << "after the next run:\n" << Shown(now) << "after one whole run:\n" << Shown(after);
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "the next run leaves no record";
}

// Arms `code` at each call of `phase` in turn, kind by kind, under a trace
// naming the call (`skip` passes over some): a fresh node made by `make`,
// its phase run with that call armed, `check` given the outcome and the
// node it left, then the next run must leave the node as `after`.
template <typename Make, typename Check>
void SweepCalls(const PhaseCalls& phase, int32_t code, bool (*skip)(const PhaseCalls&, SeamCall, int32_t),
                const NodeFiles& after, Make make, Check check) {
  for (SeamCall kind : platform::kSeamCalls) {
    for (int32_t n = 1; n <= phase.Count(kind); ++n) {
      if (skip != nullptr && skip(phase, kind, n)) continue;
      SCOPED_TRACE(CaseLabel(phase, kind, n, code == platform::kSeamKill ? "killed" : "failed with the disk full"));
      unit::TempDir dir("quorviel-sweep");
      make(dir);
      unit::ChildOutcome run = RunPhase(dir, {{kind, "", n, code}});
      const bool fired = run.standardError.find("fault seam: ") != std::string::npos;
      EXPECT_TRUE(fired) << "the armed call was reached: " << run.standardError;
      if (fired) check(dir, run, ReadNode(dir), phase.IndexOf(kind, n));
      ExpectNextRunCompletes(dir, after);
    }
  }
}

class SetupPhaseSweep : public testing::TestWithParam<NodeCase> {};

// A failed call stops the run with its code, taking back what it wrote;
// after the commit it stops saying that the entries count, and the next run
// finishes what is left. A run that ends as a success despite the failed
// call has finished its whole work.
TEST_P(SetupPhaseSweep, EachFailedCallLeavesTheFilesBeforeOrAfterAndTheNextRunCompletes) {
  const NodeCase& c = GetParam();
  const Reference whole = WholePhase(c);
  const NodeFiles& before = c.files;
  auto make = [&](const unit::TempDir& dir) { MakeNode(dir, c); };
  SweepCalls(whole.phase, codes::kDiskFull, nullptr, whole.after, make,
             [&](const unit::TempDir& dir, const unit::ChildOutcome& stopped, const NodeFiles& now, size_t) {
    const bool asBefore = SameEntries(now, before);
    const bool asAfter = SameEntries(now, whole.after);
    EXPECT_TRUE(asBefore || asAfter) << "the stopped run left:\n" << Shown(now) << stopped.standardError;
    // (4) The list goes only after the commit; one that outlives it is
    // the next run's to remove, which the record tells it.
    if (asBefore) {
      EXPECT_TRUE(SameFile(now, before, "QUORVIEL.TMP")) << "the list stays for the next run";
    } else if (asAfter && now.count("QUORVIEL.TMP") != 0) {
      EXPECT_TRUE(dir.Exists("QUORVIEL.JNL")) << "a list that outlives the commit has its record";
    }
    if (stopped.exitCode == 0) {
      EXPECT_TRUE(now == whole.after) << "a run that ends as a success has done its whole work";
      return;
    }
    EXPECT_EQ(stopped.exitCode, ExitCodeOf(codes::kDiskFull)) << stopped.standardError;
    EXPECT_TRUE(StartsWithReport(stopped.standardError, codes::kDiskFull)) << stopped.standardError;
    const bool noted = stopped.standardError.find(kCommittedNote) != std::string::npos;
    EXPECT_EQ(noted, asAfter) << "a stopped run says its entries count exactly when they are in place: "
                              << stopped.standardError;
  });
}

// A kill leaves START.NUMBER whole, old or new, and the list whole or
// gone; the next run finishes or takes back what the killed one left.
TEST_P(SetupPhaseSweep, EachKilledCallLeavesANodeTheNextRunCompletes) {
  const NodeCase& c = GetParam();
  const Reference whole = WholePhase(c);
  const NodeFiles& before = c.files;
  auto make = [&](const unit::TempDir& dir) { MakeNode(dir, c); };
  SweepCalls(whole.phase, platform::kSeamKill, nullptr, whole.after, make,
             [&](const unit::TempDir&, const unit::ChildOutcome& killed, const NodeFiles& now, size_t) {
    EXPECT_EQ(killed.exitCode, platform::kSeamKillExit) << killed.standardError;
    EXPECT_TRUE(SameFile(now, before, "START.NUMBER") || SameFile(now, whole.after, "START.NUMBER"))
        << Shown(now);
    EXPECT_TRUE(SameFile(now, before, "QUORVIEL.TMP") || SameFile(now, whole.after, "QUORVIEL.TMP"))
        << Shown(now);
  });
}

INSTANTIATE_TEST_SUITE_P(EachNode, SetupPhaseSweep, testing::ValuesIn(kNodes),
                         [](const testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

// A setup file the phase made whose directory then cannot be written
// through is a file the stopped run made, and goes with its stop, as every
// other failed call of the phase leaves no such file: CreateWholeFile takes
// the name away again when it reports that failure.
TEST(SetupPhaseFault, AFileMadeBeforeItsDirectoryFailsToBeWrittenThroughGoesAgain) {
  const NodeCase& c = kNodes[1];
  const Reference whole = WholePhase(c);
  int32_t n = 1;
  while (n <= whole.phase.Count(SeamCall::kSyncDirectory) &&
         !InsideCreateWhole(whole.phase, SeamCall::kSyncDirectory, n)) {
    ++n;
  }
  ASSERT_LE(n, whole.phase.Count(SeamCall::kSyncDirectory)) << "a setup file is made";
  unit::TempDir dir("quorviel-sweep");
  MakeNode(dir, c);
  unit::ChildOutcome stopped = RunPhase(dir, {{SeamCall::kSyncDirectory, "", n, codes::kDiskFull}});
  EXPECT_EQ(stopped.exitCode, ExitCodeOf(codes::kDiskFull)) << stopped.standardError;
  EXPECT_TRUE(ReadNode(dir) == c.files) << "the stopped run left:\n" << Shown(ReadNode(dir));
  ExpectNextRunCompletes(dir, whole.after);
}

// A run killed at one point of its phase, leaving its record for the next.
struct StoppedCase {
  const char* name;
  Fault kill;
};

const StoppedCase kStopped[] = {
    // The area-control file holds its entries, the message-area file none.
    {"AmidTheEntries", {SeamCall::kWrite, "MSGAREAS.CFG", 1, platform::kSeamKill}},
    // Every entry on the disk, START.NUMBER not yet replaced.
    {"JustBeforeTheCommit", {SeamCall::kReplace, "START.NUMBER", 1, platform::kSeamKill}},
    // START.NUMBER replaced, the list and the record still there.
    {"JustAfterTheCommit", {SeamCall::kDelete, "QUORVIEL.TMP", 1, platform::kSeamKill}},
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class TakeBackSweep : public testing::TestWithParam<StoppedCase> {};

// Each call of the run after a stopped one fails in turn: while it settles
// the stopped run, the failure ends it with its code and keeps the record
// and the list unless the setup files are already back; either way the
// run after it completes the job, as one whole run would have.
TEST_P(TakeBackSweep, EachFailedCallKeepsWhatTheNextRunNeedsToComplete) {
  const StoppedCase& s = GetParam();
  const NodeCase& c = kNodes[0];
  const Reference whole = WholePhase(c);
  const Reference settling = WholePhase(c, {s.kill});
  EXPECT_TRUE(settling.after == whole.after) << "a stopped run settled, then the phase:\n"
                                             << Shown(settling.after);
  ASSERT_GT(settling.phase.settled, 0u) << "the record was read";
  NodeFiles left;
  auto make = [&](const unit::TempDir& dir) {
    MakeNode(dir, c);
    EXPECT_EQ(RunPhase(dir, {s.kill}).exitCode, platform::kSeamKillExit) << "the stopped run";
    left = ReadNode(dir);
  };
  SweepCalls(settling.phase, codes::kDiskFull, nullptr, whole.after, make,
             [&](const unit::TempDir& dir, const unit::ChildOutcome& failed, const NodeFiles& now, size_t at) {
    if (failed.exitCode == 0) {
      EXPECT_TRUE(now == whole.after) << "a run that ends as a success has done its whole work:\n" << Shown(now);
      return;
    }
    EXPECT_EQ(failed.exitCode, ExitCodeOf(codes::kDiskFull)) << failed.standardError;
    EXPECT_TRUE(StartsWithReport(failed.standardError, codes::kDiskFull)) << failed.standardError;
    EXPECT_TRUE(SameFile(now, left, "START.NUMBER") || SameFile(now, whole.after, "START.NUMBER")) << Shown(now);
    // (6) A failure while settling keeps the record, unless the files are
    // already settled: back as before the stopped run, or finished.
    if (at < settling.phase.settled) {
      EXPECT_TRUE(dir.Exists("QUORVIEL.JNL") || SameEntries(now, c.files) || SameEntries(now, whole.after))
          << "a failed take-back keeps the record until the files are back:\n" << Shown(now);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EachStop, TakeBackSweep, testing::ValuesIn(kStopped),
                         [](const testing::TestParamInfo<StoppedCase>& info) { return info.param.name; });

}  // namespace
