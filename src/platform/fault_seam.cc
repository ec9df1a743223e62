// The fault seam's counters and armed faults, the same on every system: the
// file services of a seam build ask it at their top (QUORVIEL_FAULT_POINT).
#include "platform/fault_seam.h"

#include <map>

#include "platform/process.h"

namespace platform {
namespace {

struct ArmedFault {
  SeamCall kind;
  std::string namePart;
  int32_t nth;
  int32_t code;
  // Counts just the calls that fit both kind and name part, from the arming on. With nth 2, the
  // first fitting call raises it to 1 and passes, the second raises it to 2 and fires.
  int32_t matched = 0;
  bool fired = false;
};

struct Seam {
  std::vector<SeamCallSeen> calls;
  std::vector<ArmedFault> armed;
  // Filled by SeamOpenNote when an open succeeds and read by the handle form of AskFaultSeam,
  // since calls on a handle carry no path.
  std::map<int32_t, std::string> handleNames;
  int32_t fired = 0;
};

// Made on first use and never destroyed, so that a service called while
// the process ends still finds it.
Seam& TheSeam() {
  static Seam* seam = new Seam;
  return *seam;
}

bool Holds(const std::string& name, const std::string& part) {
  return part.empty() || name.find(part) != std::string::npos;
}

void Report(const SeamCallSeen& call) {
  std::string line = "fault seam: ";
  line += SeamCallName(call.kind);
  line += ' ';
  line += call.name;
  line += '\n';
  WriteStandardError(line.data(), static_cast<int32_t>(line.size()));
}

// Both forms of AskFaultSeam end here. The call is recorded before the armed faults are looked at,
// so a call that is made to fail is counted too.
int32_t Ask(SeamCall kind, std::string name) {
  Seam& seam = TheSeam();
  seam.calls.push_back(SeamCallSeen{kind, std::move(name)});
  const SeamCallSeen& call = seam.calls.back();
  for (ArmedFault& fault : seam.armed) {
    if (fault.fired || fault.kind != kind || !Holds(call.name, fault.namePart)) continue;
    if (++fault.matched != fault.nth) continue;
    fault.fired = true;
    ++seam.fired;
    // Reported before the kill check, because ExitProcess would end the run without the line.
    Report(call);
    if (fault.code == kSeamKill) ExitProcess(kSeamKillExit);
    return fault.code;
  }
  return 0;
}

}  // namespace

const char* SeamCallName(SeamCall kind) {
  switch (kind) {
    case SeamCall::kOpen: return "open";
    case SeamCall::kRead: return "read";
    case SeamCall::kReadAt: return "read-at";
    case SeamCall::kWrite: return "write";
    case SeamCall::kSeek: return "seek";
    case SeamCall::kTruncate: return "truncate";
    case SeamCall::kClose: return "close";
    case SeamCall::kQuery: return "query";
    case SeamCall::kReplace: return "replace";
    case SeamCall::kMoveWhereNone: return "move-where-none";
    case SeamCall::kDelete: return "delete";
    case SeamCall::kLookUp: return "look-up";
    case SeamCall::kIdentify: return "identify";
    case SeamCall::kKeptFault: return "kept-fault";
    case SeamCall::kLock: return "lock";
    case SeamCall::kSyncFile: return "sync-file";
    case SeamCall::kSyncDirectory: return "sync-directory";
    case SeamCall::kCreateWhole: return "create-whole";
  }
  // Reached just for a value outside the enumeration; with no default case, compilers can warn
  // when a new kind lacks a name.
  return "?";
}

// A handle still open across a reset loses its name, so its later calls match only faults armed
// with an empty name part.
void ResetFaultSeam() {
  Seam& seam = TheSeam();
  seam.calls.clear();
  seam.armed.clear();
  seam.handleNames.clear();
  seam.fired = 0;
}

void ArmFaultSeam(SeamCall kind, const char* namePart, int32_t nth, int32_t code) {
  TheSeam().armed.push_back(ArmedFault{kind, namePart, nth, code});
}

// The reference is to the live list: later calls extend it and may move its elements, and a reset
// empties it.
const std::vector<SeamCallSeen>& FaultSeamCalls() { return TheSeam().calls; }

int32_t CountSeamCalls(SeamCall kind, const char* namePart) {
  int32_t count = 0;
  for (const SeamCallSeen& call : TheSeam().calls) {
    if (call.kind == kind && Holds(call.name, namePart)) ++count;
  }
  return count;
}

int32_t FiredSeamFaults() { return TheSeam().fired; }

int32_t AskFaultSeam(SeamCall kind, const char* name) { return Ask(kind, name); }

int32_t AskFaultSeam(SeamCall kind, int32_t handle) {
  Seam& seam = TheSeam();
  auto known = seam.handleNames.find(handle);
  // Copied, not referenced, because a close erases the map entry before the name is passed on.
  std::string name = known == seam.handleNames.end() ? std::string() : known->second;
  // The handle is gone after its close, whatever the close returns.
  if (kind == SeamCall::kClose && known != seam.handleNames.end()) seam.handleNames.erase(known);
  return Ask(kind, std::move(name));
}

SeamOpenNote::~SeamOpenNote() {
  // handle_ refers to the open's own output, so this reads its final value; a reused handle number
  // takes the new name.
  if (handle_ >= 0) TheSeam().handleNames[handle_] = name_;
}

}  // namespace platform
