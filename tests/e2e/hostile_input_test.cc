// End-to-end runs on hostile input: links, FIFOs, devices and directories
// put in place of the files the program keeps beside itself, a node that a
// second account (the tosser's) may change while root runs the program,
// area tags that are empty, blank, too long, hold a placeholder or differ
// only in blanks, control files with Unix or old Mac line ends, inputs that
// never end or are too large, and memory that runs out. Each run is checked
// for its exit code, console report, error stream, every file of the node,
// and every file of a directory outside the node that the links point into.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/setup_record.h"
#include "support/packets.h"
#include "support/program_dir.h"
#include "support/tosser_account.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";

// The node's control file, with CR LF; the control-file cases rewrite its line ends.
const std::string kControlLines[] = {
    "% The node's setup",
    "AREACONTROL AREAS.CTL",
    "MESSAGEAREAS MSGAREAS.CFG",
    "LOG $DEFPATH$RUN.LOG",
    "ECHO $NAME$ /msgbase/$NAME$ $NUMBER$",
    "PROTECT $NAME$",
    "FLAGS Z",
    "ADDRESS 2:100/1",
};

std::string ControlFile(const std::string& lineEnd) {
  std::string text;
  for (const std::string& line : kControlLines) text += line + lineEnd;
  return text;
}

// The control file with the line of `keyword` given `value` instead, so
// that no keyword is given twice.
std::string ControlFileWith(const std::string& keyword, const std::string& value) {
  std::string text;
  for (const std::string& line : kControlLines) {
    text += (line.rfind(keyword + " ", 0) == 0 ? keyword + " " + value : line) + "\r\n";
  }
  return text;
}

// Line ends taken in turn: CR LF, CR, LF.
std::string MixedControlFile() {
  const char* ends[] = {"\r\n", "\r", "\n"};
  std::string text;
  int i = 0;
  for (const std::string& line : kControlLines) text += line + ends[i++ % 3];
  return text;
}

std::string EchoLines(const std::string& tag, int number) {
  return "ECHO " + tag + " /msgbase/" + tag + " " + std::to_string(number) + "\r\nPROTECT " +
         tag + "\r\n";
}

std::string Block(const std::string& tag, int number, const std::string& origin = "") {
  return "AREABEGIN\r\n   NAME    " + tag + "\r\n   NUMBER  " + std::to_string(number) +
         "\r\n   DESC    " + tag + "\r\n" + (origin.empty() ? "" : "   ORIGIN  " + origin + "\r\n") +
         "   FLAGS   Z\r\n   ADDRESS 2:100/1\r\nAREAEND\r\n";
}

// The node before every run: one area, FIDO.TEST, and the next number 5.
const std::string kAreaControl = kHeader + EchoLines("FIDO.TEST", 4);
const std::string kMessageAreas = kHeader + Block("FIDO.TEST", 4);

std::string Status(size_t size, int areas) {
  return "Status:\r\n\r\n       File size  : " + std::to_string(size) +
         " bytes\r\n       Block read : 1\r\n       Areas found: " + std::to_string(areas) +
         "\r\n\r\nYou like it? Yeah!\r\n";
}

std::string LogLine(const std::string& text) {
  return ("HH:MM:SS.hh " + text).substr(0, 255) + "\r\n";
}

// The log of a run up to the opening of the setup files.
std::string LogUpToSetup(size_t packetSize) {
  return LogLine("Processing file: IN.PKT") + LogLine("File size      : " + std::to_string(packetSize)) +
         LogLine("Block read     : 1") + LogLine("Reading        : START.NUMBER file") +
         LogLine("Start number is: 5") + LogLine("Processing     : AREAS.CTL");
}

// The log of a complete run whose list lines were logged as `listLog`.
std::string LogOfRun(size_t packetSize, const std::vector<std::string>& listLog) {
  std::string log = LogUpToSetup(packetSize) + LogLine("Processing     : MSGAREAS.CFG");
  for (const std::string& text : listLog) log += LogLine(text);
  return log + LogLine("Closing file   : AREAS.CTL") + LogLine("Closing file   : MSGAREAS.CFG") +
         LogLine("*************");
}

const std::string kAdding = "Adding to setup: ";

// Every entry below `root`, by relative name: a file with its bytes, a
// directory with a trailing '/', a link as "-> " and where it points.
void Snapshot(const std::string& root, const std::string& relative,
              std::map<std::string, std::string>& out) {
  DIR* d = opendir((root + relative).c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || (relative.empty() && name == "quorviel")) continue;
    std::string rel = relative + name;
    struct stat info;
    if (lstat((root + rel).c_str(), &info) != 0) continue;
    // The run lock's file, which a run leaves empty; what a case puts there instead is shown.
    if (relative.empty() && name == "QUORVIEL.LCK" && S_ISREG(info.st_mode) && info.st_size == 0) {
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = readlink((root + rel).c_str(), target, sizeof target);
      out[rel] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(info.st_mode)) {
      out[rel + "/"] = "";
      Snapshot(root, rel + "/", out);
    } else if (!S_ISREG(info.st_mode)) {
      out[rel] = "<special>";  // a FIFO or device is never read: it may not end
    } else if (info.st_size > (64 << 20)) {
      out[rel] = "<" + std::to_string(info.st_size) + " bytes>";  // a sparse giant
    } else {
      out[rel] = e2e::ReadFileBytes(root + rel);
    }
  }
  closedir(d);
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  Snapshot(root, "", out);
  return out;
}

// The directory outside the node: a file that does not end in CR LF (the
// list's repair would cut it), an empty directory, and no file MISSING.
struct Outside : unit::TempDir {
  Outside() : unit::TempDir("quorviel-outside") {
    Write("VICTIM", "first line\nsecond line");
    MakeDirectory("VDIR");
  }
};

struct HostileCase {
  std::string name;
  // Prepares the node beyond the common files (control file, setup files,
  // START.NUMBER and IN.PKT holding `tags`).
  std::function<void(const e2e::ProgramDir&, const Outside&)> prepare;
  std::vector<std::string> tags;    // the packet's tags, in order
  std::vector<std::string> args = {"IN.PKT"};
  int exitCode = 0;
  // For a complete run: the log line of each list line (such as "Adding to
  // setup: TAG"), the tags with entries being those added, and the ORIGIN
  // of the control file. For a stopped run, the node stays as it was.
  std::vector<std::string> listLog;
  std::string origin;
  // For a stopped run: the line after the report that names what failed,
  // "@" standing for the node directory; empty when there is none. For a
  // run refused with exit code 1: the line on the error stream.
  std::string detail;
  // For a run refused with exit code 1: the console line after the banner.
  std::string consoleLine;
  // The expected error stream of a complete run ("@" as above).
  std::string error;
  // Changes to the expected node after the run, such as the list and log
  // lines that a run stopped after its scan leaves.
  std::function<void(std::map<std::string, std::string>&, size_t packetSize)> adjust;
  bool asRootOnly = false;   // the case needs root: a second account, a device
  bool needsTosser = false;  // the case needs the tosser's account
  bool needsSetfacl = false; // the case sets an ACL with setfacl
  std::function<void()> inChild;  // limits for the run, set in its process
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

using Prepare = std::function<void(const e2e::ProgramDir&, const Outside&)>;

// A run that stops with `code` before writing anything.
HostileCase Stopped(const std::string& name, Prepare prepare, int code,
                    std::vector<std::string> args = {"IN.PKT"}) {
  HostileCase c;
  c.name = name;
  c.prepare = std::move(prepare);
  c.tags = {"GOOD.AREA"};
  c.args = std::move(args);
  c.exitCode = code;
  return c;
}

// A complete run whose packet holds `tag` and GOOD.AREA; `logged` is the
// list line of `tag` as trimmed and logged as skipped, or empty when it
// gets an entry.
HostileCase Complete(const std::string& name, const std::string& tag,
                     std::optional<std::string> logged, Prepare prepare = {}) {
  HostileCase c;
  c.name = name;
  c.prepare = prepare ? std::move(prepare) : [](const e2e::ProgramDir&, const Outside&) {};
  c.tags = {tag, "GOOD.AREA"};
  c.listLog = {logged ? "Skipping tag   : " + *logged : kAdding + tag.substr(0, 255),
               kAdding + "GOOD.AREA"};
  return c;
}

// The tosser's account, once a case has asked for it.
uid_t gTosser = static_cast<uid_t>(-1);

// A run that root refuses before anything is written, for `path` (relative
// to the node, "" for the node directory itself) being open to another account.
HostileCase Refused(const std::string& name, Prepare prepare, const std::string& path,
                    bool otherOwner) {
  HostileCase c = Stopped(name, std::move(prepare), 1);
  c.asRootOnly = true;
  c.needsTosser = otherOwner;
  c.consoleLine = "Writable by another account: @" + path;
  c.detail = "@" + path +
             (otherOwner ? ": owned by another account: run quorviel as that account, or give it "
                           "to root (chown root) and let no other account write it"
                         : ": writable by group or others: run quorviel as its owner, or take "
                           "their write permission away (chmod go-w)");
  return c;
}

void Own(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), gTosser, gTosser), 0) << path; }

bool HasSetfacl() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }

// Runs setfacl with `arguments` on `path`.
void SetFacl(const std::string& arguments, const std::string& path) {
  ASSERT_EQ(std::system(("setfacl " + arguments + " '" + path + "'").c_str()), 0)
      << "setfacl " << arguments << " " << path;
}

// A run stopped in its setup phase, after its scan put GOOD.AREA in the list.
HostileCase StoppedAtSetup(const std::string& name, Prepare prepare, int code,
                           const std::string& detail, bool reachesMessageAreas = false) {
  HostileCase c = Stopped(name, std::move(prepare), code);
  c.detail = detail;
  c.adjust = [reachesMessageAreas](std::map<std::string, std::string>& expected, size_t size) {
    expected["QUORVIEL.TMP"] = "GOOD.AREA\r\n";
    expected["RUN.LOG"] = LogUpToSetup(size) +
                          (reachesMessageAreas ? LogLine("Processing     : MSGAREAS.CFG") : "");
  };
  return c;
}

// Makes `name` in the node a sparse file of `size` bytes.
void Sparse(const e2e::ProgramDir& node, const std::string& name, off_t size) {
  int fd = open(node.PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

void WriteControl(const e2e::ProgramDir& node, const std::string& text) {
  node.Write("QUORVIEL.CTL", text);
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  // A link in place of each kept file, pointing to a file outside the node,
  // to a missing file, or to a directory.
  const struct {
    const char* name;
    const char* file;
  } kKept[] = {{"ListFile", "QUORVIEL.TMP"},
               {"StartNumber", "START.NUMBER"},
               {"NewStartNumber", "START.NUMBER.NEW"},
               {"SetupRecord", "QUORVIEL.JNL"},
               {"NewSetupRecord", "QUORVIEL.JNL.NEW"},
               {"RunLock", "QUORVIEL.LCK"}};
  const struct {
    const char* name;
    const char* target;
  } kTargets[] = {{"LinksToAFile", "VICTIM"}, {"LinksToAMissingFile", "MISSING"},
                  {"LinksToADirectory", "VDIR"}};
  for (const auto& kept : kKept) {
    for (const auto& target : kTargets) {
      std::string file = kept.file;
      std::string to = target.target;
      cases.push_back(Stopped(
          std::string(kept.name) + target.name,
          [file, to](const e2e::ProgramDir& node, const Outside& outside) {
            if (file == "START.NUMBER") node.Remove("START.NUMBER");
            ASSERT_EQ(symlink(outside.PathOf(to).c_str(), node.PathOf(file).c_str()), 0);
          },
          5));
      cases.back().detail = "@" + file + ": opening: a symbolic link, which is never followed";
    }
  }
  // A FIFO (which could hold the run for ever), a directory, a device, or a
  // hard link to a file outside the node in place of each kept file.
  const struct {
    const char* name;
    const char* reason;
    bool asRootOnly;
  } kKinds[] = {{"IsAFifo", "a FIFO, socket or device, not a regular file", false},
                {"IsADirectory", "a directory, not a regular file", false},
                {"IsADevice", "a FIFO, socket or device, not a regular file", true},
                {"IsAHardLinkToAnOutsideFile", "a file with more than one link, which is never used",
                 false}};
  for (const auto& kept : kKept) {
    for (const auto& kind : kKinds) {
      std::string file = kept.file;
      std::string how = kind.name;
      cases.push_back(Stopped(
          std::string(kept.name) + kind.name,
          [file, how](const e2e::ProgramDir& node, const Outside& outside) {
            if (file == "START.NUMBER") node.Remove("START.NUMBER");
            std::string path = node.PathOf(file);
            if (how == "IsAFifo") {
              ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            } else if (how == "IsADirectory") {
              node.MakeDirectory(file);
            } else if (how == "IsADevice") {
              ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << "/dev/null's";
            } else {
              ASSERT_EQ(link(outside.PathOf("VICTIM").c_str(), path.c_str()), 0);
            }
          },
          5));
      cases.back().detail = "@" + file + ": opening: " + kind.reason;
      cases.back().asRootOnly = kind.asRootOnly;
    }
  }
  // Root in a node that the tosser's account may change: the node
  // directory, the control file, or a directory the control file names
  // for a setup file or the log. The run refuses before it writes anything.
  cases.push_back(Refused(
      "RootRefusesANodeDirectoryWritableByOthers",
      [](const e2e::ProgramDir& node, const Outside&) { node.SetMode("", 0777); }, "", false));
  cases.push_back(Refused(
      "RootRefusesTheTossersNodeWithItsLogLinkedToARootFile",
      [](const e2e::ProgramDir& node, const Outside& outside) {
        Own(node.path());
        ASSERT_EQ(symlink(outside.PathOf("VICTIM").c_str(), node.PathOf("RUN.LOG").c_str()), 0);
        Own(node.PathOf("RUN.LOG"));
      },
      "", true));
  cases.push_back(Refused(
      "RootRefusesAControlFileTheTosserRewrote",
      [](const e2e::ProgramDir& node, const Outside& outside) {
        WriteControl(node, ControlFile("\r\n") + "LOG " + outside.PathOf("VICTIM") + "\r\n");
        Own(node.PathOf("QUORVIEL.CTL"));
      },
      "QUORVIEL.CTL", true));
  cases.push_back(Refused(
      "RootRefusesAGroupWritableControlFile",
      [](const e2e::ProgramDir& node, const Outside&) { node.SetMode("QUORVIEL.CTL", 0664); },
      "QUORVIEL.CTL", false));
  cases.push_back(Refused(
      "RootRefusesASetupFileInTheTossersDirectory",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.MakeDirectory("SETUP");
        Own(node.PathOf("SETUP"));
        WriteControl(node, ControlFileWith("MESSAGEAREAS", "@SETUP/MSGAREAS.CFG"));
        std::string text = node.Read("QUORVIEL.CTL");
        text.replace(text.find('@'), 1, node.path());
        WriteControl(node, text);
      },
      "SETUP/", true));
  cases.push_back(Refused(
      "RootRefusesALogInADirectoryWritableByOthers",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.MakeDirectory("LOGS");
        node.SetMode("LOGS", 01777);
        WriteControl(node, ControlFileWith("LOG", "$DEFPATH$LOGS/RUN.LOG"));
      },
      "LOGS/", false));
  // What a default ACL, the setup files, the log, the kept files and the
  // directories above the node let the tosser do: root refuses each before
  // anything is written.
  const std::string kAclHow =
      ": its default ACL lets another account write the files made in it: run quorviel as its "
      "owner, or remove the default ACL (setfacl -k)";
  const std::string kOwnerHow =
      ": owned by another account: run quorviel as that account, or give it to root (chown "
      "root) and let no other account write it";
  const std::string kWriteHow =
      ": writable by group or others: run quorviel as its owner, or take their write "
      "permission away (chmod go-w)";
  auto refusedFor = [](const std::string& name, Prepare prepare, const std::string& shown,
                       const std::string& how, bool tosser, bool acl) {
    HostileCase c = Stopped(name, std::move(prepare), 1);
    c.asRootOnly = true;
    c.needsTosser = tosser;
    c.needsSetfacl = acl;
    c.consoleLine = "Writable by another account: " + shown;
    c.detail = shown + how;
    return c;
  };
  cases.push_back(refusedFor(
      "RootRefusesANodeWhoseDefaultAclLetsTheTosserWrite",
      [](const e2e::ProgramDir& node, const Outside&) {
        SetFacl("-d -m u:quorviel-tosser:rw", node.path());
      },
      "@", kAclHow, true, true));
  cases.push_back(refusedFor(
      "RootRefusesASetupDirectoryWhoseDefaultAclLetsTheTosserWrite",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.MakeDirectory("SETUP");
        SetFacl("-d -m u:quorviel-tosser:rwx", node.PathOf("SETUP"));
        WriteControl(node, ControlFileWith("MESSAGEAREAS", "SETUP/MSGAREAS.CFG"));
      },
      "SETUP/", kAclHow, true, true));
  cases.push_back(refusedFor(
      "RootRefusesASetupFileWithAnAclLettingTheTosserWrite",
      [](const e2e::ProgramDir& node, const Outside&) {
        SetFacl("-m u:quorviel-tosser:rw", node.PathOf("AREAS.CTL"));
      },
      "AREAS.CTL", kWriteHow, true, true));
  cases.push_back(refusedFor(
      "RootRefusesASetupFileOwnedByTheTosser",
      [](const e2e::ProgramDir& node, const Outside&) { Own(node.PathOf("MSGAREAS.CFG")); },
      "MSGAREAS.CFG", kOwnerHow, true, false));
  cases.push_back(refusedFor(
      "RootRefusesASetupFileOfMode666",
      [](const e2e::ProgramDir& node, const Outside&) { node.SetMode("AREAS.CTL", 0666); },
      "AREAS.CTL", kWriteHow, false, false));
  cases.push_back(refusedFor(
      "RootRefusesALogOwnedByTheTosser",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("RUN.LOG", "");
        Own(node.PathOf("RUN.LOG"));
      },
      "@RUN.LOG", kOwnerHow, true, false));
  cases.push_back(refusedFor(
      "RootRefusesAListOwnedByTheTosser",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("QUORVIEL.TMP", "TOSSERS.AREA\r\n");
        Own(node.PathOf("QUORVIEL.TMP"));
      },
      "@QUORVIEL.TMP", kOwnerHow, true, false));
  cases.push_back(refusedFor(
      "RootRefusesAStartNumberOfMode666",
      [](const e2e::ProgramDir& node, const Outside&) { node.SetMode("START.NUMBER", 0666); },
      "@START.NUMBER", kWriteHow, false, false));
  cases.push_back(refusedFor(
      "RootRefusesADirectoryAboveASetupDirectoryThatOthersMayWrite",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.MakeDirectory("SUB");
        node.MakeDirectory("SUB/SETUP");
        node.SetMode("SUB", 0777);
        WriteControl(node, ControlFileWith("MESSAGEAREAS", "SUB/SETUP/MSGAREAS.CFG"));
      },
      "SUB", kWriteHow, false, false));
  cases.back().detail = "@" + cases.back().detail;
  cases.back().consoleLine = "Writable by another account: @SUB";
  // A setup directory reached through a link in the tosser's directory: the
  // tosser could point the link anywhere after the check, so root follows
  // no link as the last component of a directory it writes in.
  cases.push_back(refusedFor(
      "RootRefusesASetupDirectoryLinkedFromTheTossersDirectory",
      [](const e2e::ProgramDir& node, const Outside& outside) {
        node.MakeDirectory("TOSSER");
        Own(node.PathOf("TOSSER"));
        ASSERT_EQ(symlink(outside.PathOf("VDIR").c_str(), node.PathOf("TOSSER/SETUP").c_str()), 0);
        WriteControl(node, ControlFileWith("MESSAGEAREAS", "TOSSER/SETUP/MSGAREAS.CFG"));
      },
      "@TOSSER", kOwnerHow, true, false));
  cases.back().consoleLine = "Symbolic link refused: TOSSER/SETUP/";
  cases.back().detail =
      "TOSSER/SETUP/: a symbolic link, which a run as root does not follow: name the directory it "
      "leads to, so that no other account can turn the run elsewhere";
  // A setup record the tosser made, or one another account may write: it is
  // believed by no account, and the run stops before anything is written.
  cases.push_back(Stopped(
      "RecordOwnedByTheTosserIsNotBelieved",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("QUORVIEL.JNL", "QUORVIEL SETUP RECORD 2\r\n");
        Own(node.PathOf("QUORVIEL.JNL"));
      },
      5));
  cases.back().asRootOnly = true;
  cases.back().needsTosser = true;
  cases.back().detail =
      "@QUORVIEL.JNL: reading: owned by another account, so it is not believed; it and the setup "
      "files were left as they are";
  cases.push_back(Stopped(
      "RecordOthersMayWriteIsNotBelieved",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("QUORVIEL.JNL", "QUORVIEL SETUP RECORD 2\r\n");
        node.SetMode("QUORVIEL.JNL", 0666);
      },
      5));
  cases.back().detail =
      "@QUORVIEL.JNL: reading: writable by another account, so it is not believed; it and the "
      "setup files were left as they are";
  // A run lock file another account could open and hold for ever.
  cases.push_back(Stopped(
      "RootRefusesARunLockFileOwnedByTheTosser",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("QUORVIEL.LCK", "");
        node.SetMode("QUORVIEL.LCK", 0600);
        Own(node.PathOf("QUORVIEL.LCK"));
      },
      5));
  cases.back().asRootOnly = true;
  cases.back().needsTosser = true;
  cases.back().detail =
      "@QUORVIEL.LCK: locking: owned by another account, which could hold the lock for ever: "
      "remove it";
  cases.push_back(Stopped(
      "RootRefusesARunLockFileOthersMayWrite",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Write("QUORVIEL.LCK", "");
        node.SetMode("QUORVIEL.LCK", 0606);
      },
      5));
  cases.back().asRootOnly = true;
  cases.back().detail =
      "@QUORVIEL.LCK: locking: writable by another account, which could hold the lock for "
      "ever: remove it";
  // Tags that get no entry and no number.
  cases.push_back(Complete("EmptyTag", "", ""));
  cases.push_back(Complete("BlankTag", "   ", ""));
  cases.push_back(Complete("TagOf245CutsTheNameLine", std::string(245, 'N'), std::string(245, 'N')));
  cases.push_back(Complete("TagOf255", std::string(255, 'N'), std::string(255, 'N')));
  cases.push_back(Complete("TagOf300IsListedWithIts255", std::string(300, 'N'), std::string(255, 'N')));
  cases.push_back(Complete("TagOf120WouldCutItsEchoLine", std::string(120, 'E'), std::string(120, 'E')));
  const std::string hostile = "FIDO.TEST" + std::string(222, 'Q');  // 231 characters
  cases.push_back(Complete("HostilePrefixWouldNameFidoTestsPath", hostile, hostile));
  // Tags whose entry fits, to the last character, and a long ORIGIN that
  // decides nothing.
  cases.push_back(Complete("TagOf119FillsItsEchoLineWithItsNumber", std::string(119, 'E'),
                           std::nullopt));
  // A tag that holds a placeholder is put in as it stands: the templates are
  // filled in one pass, so it neither gets a number nor names another area.
  cases.push_back(Complete("TagHoldingTheNumberPlaceholder", "$NUMBER$", std::nullopt));
  cases.push_back(Complete("TagHoldingTheNamePlaceholder", "X$NAME$", std::nullopt));
  // Tags that differ only in outer blanks are one area.
  HostileCase blanks = Complete("TagsDifferingInOuterBlanksGetOneEntry", "FOO", std::nullopt);
  blanks.tags = {"FOO", " FOO", "FOO ", "GOOD.AREA", " GOOD.AREA "};
  cases.push_back(blanks);
  // A FIFO as a setup file with KNOWNAREAS SKIP is not read, which would
  // wait for ever on the run's own handle: it is written with a warning.
  HostileCase fifo = Complete("FifoAsAreaControlFileIsNotReadForKnownAreas", "FOO", std::nullopt,
                              [](const e2e::ProgramDir& node, const Outside&) {
                                node.Remove("AREAS.CTL");
                                ASSERT_EQ(mkfifo(node.PathOf("AREAS.CTL").c_str(), 0600), 0);
                                WriteControl(node, ControlFile("\r\n") + "KNOWNAREAS SKIP\r\n");
                              });
  fifo.listLog.insert(fifo.listLog.begin(), "Areas unchecked: AREAS.CTL");
  fifo.error = "quorviel: AREAS.CTL: not a regular file, so its areas cannot be checked\r\n";
  fifo.adjust = [](std::map<std::string, std::string>& expected, size_t) {
    expected["AREAS.CTL"] = "<special>";
  };
  cases.push_back(fifo);
  HostileCase longOrigin = Complete("LongOriginSkipsNoTag", "SHORT", std::nullopt);
  // The longest value a control-file line holds: its ORIGIN line has 259 characters.
  longOrigin.origin = std::string(248, 'O');
  cases.push_back(longOrigin);
  // Control files whose lines end with LF alone, CR alone, or all three kinds.
  cases.push_back(Complete("ControlFileWithLf", "SHORT", std::nullopt,
                           [](const e2e::ProgramDir& node, const Outside&) {
                             WriteControl(node, ControlFile("\n"));
                           }));
  cases.push_back(Complete("ControlFileWithCr", "SHORT", std::nullopt,
                           [](const e2e::ProgramDir& node, const Outside&) {
                             WriteControl(node, ControlFile("\r"));
                           }));
  cases.push_back(Complete("ControlFileWithMixedLineEnds", "SHORT", std::nullopt,
                           [](const e2e::ProgramDir& node, const Outside&) {
                             WriteControl(node, MixedControlFile());
                           }));
  // Inputs that never end.
  cases.push_back(Stopped("DevZeroAsPacket", [](const e2e::ProgramDir&, const Outside&) {}, 75,
                          {"/dev/zero"}));
  cases.back().detail = "/dev/zero: reading: Value too large for defined data type";
  cases.push_back(Stopped(
      "DevZeroAsControlFile",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Remove("QUORVIEL.CTL");
        ASSERT_EQ(symlink("/dev/zero", node.PathOf("QUORVIEL.CTL").c_str()), 0);
      },
      75));
  cases.back().detail = "@QUORVIEL.CTL: reading: Value too large for defined data type";
  // /dev/zero may be written by everyone, so root does not even read it.
  if (geteuid() == 0) {
    cases.back().exitCode = 1;
    cases.back().consoleLine = "Writable by another account: @QUORVIEL.CTL";
    cases.back().detail =
        "@QUORVIEL.CTL: writable by group or others: run quorviel as its owner, or take their "
        "write permission away (chmod go-w)";
  }
  // Files too large for a line file, sparse: the list's start-up repair
  // measures in 64 bits and leaves them as they are.
  for (off_t size : {off_t{3} << 30, (off_t{4} << 30) + 5}) {
    cases.push_back(Stopped(
        "ListOf" + std::to_string(size) + "Bytes",
        [size](const e2e::ProgramDir& node, const Outside&) { Sparse(node, "QUORVIEL.TMP", size); },
        75));
    cases.back().detail = "@QUORVIEL.TMP: measuring: Value too large for defined data type";
    // The scan logs its first lines before it takes up the list.
    cases.back().adjust = [](std::map<std::string, std::string>& expected, size_t packetSize) {
      expected["RUN.LOG"] = LogLine("Processing file: IN.PKT") +
                            LogLine("File size      : " + std::to_string(packetSize));
    };
  }
  cases.push_back(StoppedAtSetup(
      "SetupFileOf3GiB",
      [](const e2e::ProgramDir& node, const Outside&) {
        Sparse(node, "AREAS.CTL", off_t{3} << 30);
      },
      75, "AREAS.CTL: measuring: Value too large for defined data type"));
  // The detail line names the call that failed and its own reason.
  cases.push_back(StoppedAtSetup(
      "DirectoryAsAreaControlFile",
      [](const e2e::ProgramDir& node, const Outside&) {
        node.Remove("AREAS.CTL");
        node.MakeDirectory("AREAS.CTL");
      },
      5, "AREAS.CTL: opening for appending: Is a directory"));
  // A directory is no file, so the run first makes one in its place, which
  // finds the name taken and is removed again.
  cases.back().adjust = [adjust = cases.back().adjust](std::map<std::string, std::string>& expected,
                                                       size_t packetSize) {
    adjust(expected, packetSize);
    std::string& log = expected["RUN.LOG"];
    const std::string processing = LogLine("Processing     : AREAS.CTL");
    log.insert(log.find(processing), LogLine("Creating file  : AREAS.CTL"));
  };
  // Memory that runs out while the known areas are read is run-time error 203.
  HostileCase memory = StoppedAtSetup(
      "OutOfMemoryWhileReadingKnownAreas",
      [](const e2e::ProgramDir& node, const Outside&) {
        std::string blocks = kMessageAreas;
        for (int i = 0; i < 200000; ++i) {
          blocks += "AREABEGIN\r\n   NAME    A.KNOWN.AREA.WITH.A.NAME.TOO.LONG.TO.BE.SHORT." +
                    std::to_string(i) + "\r\nAREAEND\r\n";
        }
        node.Write("MSGAREAS.CFG", blocks);
        WriteControl(node, ControlFile("\r\n") + "KNOWNAREAS SKIP\r\n");
      },
      203, "", true);
  memory.inChild = [] {
    struct rlimit limit = {24u << 20, 24u << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  cases.push_back(memory);
  return cases;
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsAsExpectedAndTouchesNothingOutsideTheNode) {
  const HostileCase& c = GetParam();
  if (c.asRootOnly && geteuid() != 0) GTEST_SKIP() << "the case needs root";
  if (c.needsTosser) {
    std::string why;
    gTosser = unit::TosserAccount(why);
    if (gTosser == static_cast<uid_t>(-1)) GTEST_SKIP() << why;
  }
  if (c.needsSetfacl && !HasSetfacl()) GTEST_SKIP() << "setfacl (package acl) is missing";
  if (c.inChild && UnderSanitizer()) GTEST_SKIP() << "the sanitizer's memory does not fit the limit";
  e2e::ProgramDir node;
  Outside outside;
  std::string control = ControlFile("\r\n");
  if (!c.origin.empty()) control += "ORIGIN " + c.origin + "\r\n";
  WriteControl(node, control);
  node.Write("AREAS.CTL", kAreaControl);
  node.Write("MSGAREAS.CFG", kMessageAreas);
  node.Write("START.NUMBER", "5\r\n");
  const std::string packet = packets::PacketOfTags(c.tags);
  node.Write("IN.PKT", packet);
  c.prepare(node, outside);
  const std::map<std::string, std::string> nodeBefore = Snapshot(node.path());
  const std::map<std::string, std::string> outsideBefore = Snapshot(outside.path());

  e2e::RunOptions options;
  options.inChild = c.inChild;
  e2e::RunResult run = node.Run(c.args, options);

  ASSERT_FALSE(run.timedOut) << "the run did not end";
  EXPECT_EQ(run.exitCode, c.exitCode) << "exit code; error stream: " << run.standardError;
  std::map<std::string, std::string> expected = nodeBefore;
  std::string console = kBanner;
  std::string error;
  auto atNode = [&node](std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, node.path());
    }
    return text;
  };
  std::vector<std::string> added;
  if (c.exitCode == 0) {
    std::string areaControl = kAreaControl;
    std::string messageAreas = kMessageAreas;
    int number = 5;
    for (const std::string& logged : c.listLog) {
      if (logged.compare(0, kAdding.size(), kAdding) != 0) continue;
      const std::string tag = logged.substr(kAdding.size());
      added.push_back(tag);
      areaControl += EchoLines(tag, number);
      messageAreas += Block(tag, number, c.origin);
      ++number;
    }
    expected["AREAS.CTL"] = areaControl;
    expected["MSGAREAS.CFG"] = messageAreas;
    expected["START.NUMBER"] = std::to_string(number) + "\r\n";
    expected["RUN.LOG"] = LogOfRun(packet.size(), c.listLog);
    console += Status(packet.size(), 2);
    error = atNode(c.error);
  } else if (c.exitCode == 1) {
    console += atNode(c.consoleLine) + "\r\n";
    error = "quorviel: " + atNode(c.detail) + "\r\n";
  } else {
    error = "Runtime error " + std::to_string(c.exitCode) + " at XXXXXXXX.\r\n";
    if (!c.detail.empty()) error += "quorviel: " + atNode(c.detail) + "\r\n";
    // The packet scan logs its first two lines before the read that stops it.
    if (c.args[0] == "/dev/zero") {
      expected["RUN.LOG"] =
          "HH:MM:SS.hh Processing file: /dev/zero\r\nHH:MM:SS.hh File size      : 0\r\n";
    }
  }
  if (c.adjust) c.adjust(expected, packet.size());
  EXPECT_EQ(e2e::DescribeDifference(console, run.console), "") << "console";
  EXPECT_EQ(e2e::DescribePatternDifference(error, run.standardError), "") << "error stream";
  EXPECT_EQ(run.standardOutput, "") << "standard output";
  std::map<std::string, std::string> nodeAfter = Snapshot(node.path());
  // A run that gave entries keeps its record as the last run's, naming
  // exactly the areas it added.
  if (!added.empty() && c.exitCode == 0) {
    SetupRecord kept;
    ASSERT_TRUE(ParseRecord(nodeAfter["QUORVIEL.DON"], kept)) << "QUORVIEL.DON reads back";
    std::vector<std::string> tags;
    BoundedString tag;
    size_t offset = 0;
    while (NextEntryTag(kept.tags, offset, tag)) {
      tags.emplace_back(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
    }
    EXPECT_EQ(tags, added) << "QUORVIEL.DON";
    nodeAfter.erase("QUORVIEL.DON");
  }
  for (const auto& [name, bytes] : expected) {
    auto found = nodeAfter.find(name);
    if (found == nodeAfter.end()) {
      ADD_FAILURE() << name << " is missing after the run";
      continue;
    }
    EXPECT_EQ(e2e::DescribePatternDifference(bytes, found->second), "") << name;
  }
  for (const auto& [name, bytes] : nodeAfter) {
    EXPECT_TRUE(expected.count(name)) << name << " was left by the run";
  }
  EXPECT_EQ(Snapshot(outside.path()), outsideBefore) << "the run changed a file outside the node";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return info.param.name;
                         });

}  // namespace

namespace {

// The log's open against a process that flips RUN.LOG between absent and a
// link to a file outside the node, for a bounded number of runs. The log is
// opened in one call that creates or appends and never empties, so the
// outside file keeps every byte it had: whatever reaches it is whole log
// lines after them. (The flipper is root: root refuses a node directory
// that another account may write, so there the race cannot even start.)
TEST(HostileLog, LogFlippedBetweenAbsentAndALinkNeverEmptiesTheFileLinkedTo) {
  e2e::ProgramDir node;
  Outside outside;
  WriteControl(node, ControlFile("\r\n"));
  node.Write("START.NUMBER", "5\r\n");
  node.Write("IN.PKT", packets::PacketOfTags({}));
  const std::string victim = outside.PathOf("VICTIM");
  const std::string original = outside.Read("VICTIM");
  const std::string log = node.PathOf("RUN.LOG");

  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    while (!stop.load()) {
      if (symlink(victim.c_str(), log.c_str()) == 0) std::this_thread::yield();
      unlink(log.c_str());
    }
  });
  constexpr int kRuns = 60;
  int failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    // A run confined to its own directories may find the log's link leads
    // out of them, and stop at the log's open: that is no failure here.
    e2e::RunResult result = node.Run({"IN.PKT"});
    const bool refusedTheLink = result.exitCode == 5 &&
                                result.standardError.find(log + ": ") != std::string::npos;
    if (result.exitCode != 0 && !refusedTheLink) {
      ++failed;
      ADD_FAILURE() << "exit code " << result.exitCode << ": " << result.standardError;
    }
  }
  stop = true;
  flipper.join();

  EXPECT_EQ(failed, 0) << "every run completes, or stops at the log's open";
  const std::string after = outside.Read("VICTIM");
  ASSERT_GE(after.size(), original.size()) << "the file linked to was cut";
  ASSERT_EQ(after.substr(0, original.size()), original) << "the file linked to lost bytes";
  // What the runs appended through the link: whole time-stamped lines.
  const std::string appended = after.substr(original.size());
  size_t at = 0;
  while (at < appended.size()) {
    size_t end = appended.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "an unfinished line at " << at;
    EXPECT_EQ(e2e::DescribePatternDifference("HH:MM:SS.hh", appended.substr(at, 11)), "");
    at = end + 2;
  }
}

}  // namespace
