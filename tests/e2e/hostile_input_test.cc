// End-to-end runs on hostile input: links put in place of the files the
// program keeps beside itself, area tags that are empty, blank, too long or
// made to look like another area, control files with Unix or old Mac line
// ends, and inputs that never end. Each run is checked for its exit code,
// console report, error stream, every file of the node, and every file of a
// directory outside the node that the links point into.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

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

// The log of a complete run whose list held `skipped` and then GOOD.AREA.
std::string LogOfRun(size_t packetSize, const std::vector<std::string>& skipped) {
  auto line = [](const std::string& text) { return ("HH:MM:SS.hh " + text).substr(0, 255) + "\r\n"; };
  std::string log = line("Processing file: IN.PKT") +
                    line("File size      : " + std::to_string(packetSize)) +
                    line("Block read     : 1") + line("Reading        : START.NUMBER file") +
                    line("Start number is: 5") + line("Processing     : AREAS.CTL") +
                    line("Processing     : MSGAREAS.CFG");
  for (const std::string& tag : skipped) log += line("Skipping tag   : " + tag);
  return log + line("Adding to setup: GOOD.AREA") + line("Closing file   : AREAS.CTL") +
         line("Closing file   : MSGAREAS.CFG") + line("*************");
}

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
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = readlink((root + rel).c_str(), target, sizeof target);
      out[rel] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(info.st_mode)) {
      out[rel + "/"] = "";
      Snapshot(root, rel + "/", out);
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
  // For a complete run: the list lines that are skipped (as logged) and the
  // ORIGIN of the control file. For a stopped run, the node stays as it was.
  std::vector<std::string> skipped;
  std::string origin;
  // For a stopped run: the line after the report that names what failed,
  // "@" standing for the node directory; empty when there is none.
  std::string detail;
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
// list line of `tag` as trimmed and logged, or empty when it gets an entry.
HostileCase Complete(const std::string& name, const std::string& tag,
                     std::optional<std::string> logged, Prepare prepare = {}) {
  HostileCase c;
  c.name = name;
  c.prepare = prepare ? std::move(prepare) : [](const e2e::ProgramDir&, const Outside&) {};
  c.tags = {tag, "GOOD.AREA"};
  if (logged) c.skipped = {*logged};
  return c;
}

void WriteControl(const e2e::ProgramDir& node, const std::string& text) {
  node.Write("QUORVIEL.CTL", text);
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
               {"NewSetupRecord", "QUORVIEL.JNL.NEW"}};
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
  // Tags that get no entry and no number.
  cases.push_back(Complete("EmptyTag", "", ""));
  cases.push_back(Complete("BlankTag", "   ", ""));
  cases.push_back(Complete("TagOf245CutsTheNameLine", std::string(245, 'N'), std::string(245, 'N')));
  cases.push_back(Complete("TagOf255", std::string(255, 'N'), std::string(255, 'N')));
  cases.push_back(Complete("TagOf300IsListedWithIts255", std::string(300, 'N'), std::string(255, 'N')));
  cases.push_back(Complete("TagOf119WouldLoseItsNumber", std::string(119, 'E'), std::string(119, 'E')));
  const std::string hostile = "FIDO.TEST" + std::string(222, 'Q');  // 231 characters
  cases.push_back(Complete("HostilePrefixWouldNameFidoTestsPath", hostile, hostile));
  // Tags whose entry fits, to the last character, and a long ORIGIN that
  // decides nothing.
  cases.push_back(Complete("TagOf118FitsItsEchoLine", std::string(118, 'E'), std::nullopt));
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
  return cases;
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsAsExpectedAndTouchesNothingOutsideTheNode) {
  const HostileCase& c = GetParam();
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

  e2e::RunResult run = node.Run(c.args);

  ASSERT_FALSE(run.timedOut) << "the run did not end";
  EXPECT_EQ(run.exitCode, c.exitCode) << "exit code; error stream: " << run.standardError;
  std::map<std::string, std::string> expected = nodeBefore;
  std::string console = kBanner;
  std::string error;
  if (c.exitCode == 0) {
    std::string entryTag = c.tags[0].substr(0, 255);
    bool written = c.skipped.empty();
    expected["AREAS.CTL"] = kAreaControl + (written ? EchoLines(entryTag, 5) : "") +
                            EchoLines("GOOD.AREA", written ? 6 : 5);
    expected["MSGAREAS.CFG"] = kMessageAreas + (written ? Block(entryTag, 5, c.origin) : "") +
                               Block("GOOD.AREA", written ? 6 : 5, c.origin);
    expected["START.NUMBER"] = written ? "7\r\n" : "6\r\n";
    expected["RUN.LOG"] = LogOfRun(packet.size(), c.skipped);
    if (written) {
      std::string& log = expected["RUN.LOG"];
      const std::string adding = "HH:MM:SS.hh Adding to setup: GOOD.AREA\r\n";
      log.insert(log.find(adding), ("HH:MM:SS.hh Adding to setup: " + entryTag).substr(0, 255) + "\r\n");
    }
    console += Status(packet.size(), 2);
  } else {
    error = "Runtime error " + std::to_string(c.exitCode) + " at XXXXXXXX.\r\n";
    if (!c.detail.empty()) {
      std::string detail = c.detail;
      if (detail[0] == '@') detail.replace(0, 1, node.path());
      error += "quorviel: " + detail + "\r\n";
    }
    // The packet scan logs its first two lines before the read that stops it.
    if (c.args[0] == "/dev/zero") {
      expected["RUN.LOG"] =
          "HH:MM:SS.hh Processing file: /dev/zero\r\nHH:MM:SS.hh File size      : 0\r\n";
    }
  }
  EXPECT_EQ(e2e::DescribeDifference(console, run.console), "") << "console";
  EXPECT_EQ(e2e::DescribePatternDifference(error, run.standardError), "") << "error stream";
  EXPECT_EQ(run.standardOutput, "") << "standard output";
  std::map<std::string, std::string> nodeAfter = Snapshot(node.path());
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
