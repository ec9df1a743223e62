// The scan over packets written by real FidoNet software: CrashWrite's
// one-message packets, and an outbound packet of many messages that the
// CrashMail tosser packs. The packets are made at test time in a temporary
// directory; without the tools the tests are skipped.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scan/scan_test_support.h"
#include "support/program_dir.h"
#include "support/unit_support.h"

namespace {

using namespace scan_test;
namespace fs = std::filesystem;

// Walks the colon-separated directories of PATH from left to right and returns the first path the
// process may execute, or an empty string when none matches; SetUp takes the empty string as the
// sign to skip.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t colon = dirs.find(':', from);
    // The last entry has no colon behind it, so it ends at the string's end; `from` then becomes
    // size + 1 and the loop stops. With "/a:/b" the entries start at 0 and 3, and the next start,
    // 6, exceeds the size of 5.
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(from, colon - from) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return "";
}

// Runs a tool in `directory` with its output in `output` and returns its exit code.
int RunTool(const std::vector<std::string>& arguments, const std::string& directory,
            std::string& output) {
  // The log is opened before the change of directory, so a relative `directory` still resolves
  // from the test's own working directory. It is deleted once read and leaves nothing among the
  // packets.
  std::string log = directory + "/tool-output.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    // A failed preparation ends with 126 and a failed execv with 127, which keeps both apart from
    // a plain success. The child leaves through _exit, so it neither runs the test program's exit
    // handlers nor flushes its copied output buffers.
    if (fd < 0 || null < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    // execv wants writable character pointers, hence the copy. The pointers in argv refer into
    // `storage`, which must stay unchanged until the call. execv does not search PATH, so the
    // first argument must be a path such as FindTool returns.
    std::vector<std::string> storage = arguments;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Waiting comes before reading, so the log holds all that the tool wrote. A tool ended by a
  // signal has no exit code and gives -1.
  waitpid(pid, &status, 0);
  output = e2e::ReadFileBytes(log);
  unlink(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> PacketsIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".pkt") names.push_back(entry.path().string());
  }
  // A directory is listed in no particular order; sorting makes the result repeatable. The
  // extension test is case-sensitive, so a name ending in ".PKT" is passed over.
  std::sort(names.begin(), names.end());
  return names;
}

// The messages of a type-2 packet, read by its structure: after the 58-byte
// header, packed messages of type 2 with four zero-terminated fields and a
// zero-terminated text, up to a type word of 0.
struct PacketMessages {
  bool wellFormed = false;
  std::vector<std::string> areaTags;  // "" for a message without an AREA line
};

// Gives the tests a reading of the packet that does not depend on the scan under test. wellFormed
// becomes true only at the closing zero word; a cut field, another type or a missing end leaves it
// false, with the tags read so far kept.
PacketMessages ReadPacketMessages(const std::string& p) {
  PacketMessages out;
  size_t at = 58;
  // Copies the text up to the next zero byte and moves `at` behind that byte. An empty field is
  // valid and moves it by one; without a zero byte `at` stays put and the packet counts as
  // malformed.
  auto zeroTerminated = [&](std::string& text) {
    size_t end = p.find('\0', at);
    if (end == std::string::npos) return false;
    text = p.substr(at, end - at);
    at = end + 1;
    return true;
  };
  while (at + 2 <= p.size()) {
    // The word is stored low byte first, so 02 00 gives 2. The casts keep bytes above 127 from
    // being sign-extended into the result.
    int type = static_cast<unsigned char>(p[at]) | static_cast<unsigned char>(p[at + 1]) << 8;
    if (type == 0) {
      out.wellFormed = true;
      return out;
    }
    if (type != 2 || at + 14 > p.size()) return out;
    // The 14 bytes are the fixed part of a packed message and include the type word just read,
    // because `at` still points at it.
    at += 14;
    std::string field, text;
    for (int i = 0; i < 4; ++i) {
      if (!zeroTerminated(field)) return out;
    }
    if (!zeroTerminated(text)) return out;
    // In "AREA:FIDO.TEST\r" the CR is at 14, so 14 - 5 = 9 characters are taken. Without a CR the
    // count becomes huge and substr stops at the end of the text.
    out.areaTags.push_back(text.compare(0, 5, "AREA:") == 0 ? text.substr(5, text.find('\r') - 5) : "");
  }
  return out;
}

// Folds only the letters a to z, independent of the locale, and leaves other bytes as they are.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The distinct upper-cased tags of `tags`, in the order of their first occurrence.
std::vector<std::string> FirstSeen(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& t : tags) {
    // insert reports true only for a tag not yet in the set, so later spellings drop out, and
    // netmail's empty tags are passed over. Fido.Test, "", FIDO.TEST, local.chat gives FIDO.TEST,
    // LOCAL.CHAT.
    if (!t.empty() && seen.insert(Upper(t)).second) out.push_back(Upper(t));
  }
  return out;
}

class RealPackets : public testing::Test {
 protected:
  void SetUp() override {
    crashwrite_ = FindTool("crashwrite");
    crashmail_ = FindTool("crashmail");
    // Skipping here also keeps the test body from running, so the tests may rely on both tool
    // paths being set.
    if (crashwrite_.empty() || crashmail_.empty()) {
      GTEST_SKIP() << "crashwrite and crashmail (Debian package crashmail) are not installed";
    }
    ASSERT_FALSE(work_.path().empty()) << "no temporary directory";
    e2e::WriteFileBytes(work_.path() + "/text.txt", "Hello there.\nA second line.\n");
  }

  // Writes one packet with CrashWrite into `directory`: echomail in `area`,
  // or netmail to 2:100/3 when `area` is empty.
  void WritePacket(const std::string& directory, const std::string& area, const std::string& text) {
    // The function must return void, because ASSERT_EQ leaves it with a plain return. That ends
    // only this helper; the callers check the number of packets or messages themselves.
    std::vector<std::string> args = {crashwrite_, "DIR", directory, "FROMADDR", "2:100/2",
                                     "PKTTOADDR", "2:100/1", "TEXT", text};
    if (area.empty()) {
      args.insert(args.end(), {"TONAME", "Bob", "TOADDR", "2:100/3"});
    } else {
      args.insert(args.end(), {"AREA", area, "TOADDR", "2:100/1"});
    }
    std::string output;
    ASSERT_EQ(RunTool(args, work_.path(), output), 0) << "crashwrite failed:\n" << output;
  }

  std::string crashwrite_, crashmail_;
  unit::TempDir work_{"quorviel-real"};
};

// One packet per message, scanned run after run; each run stops after its
// scan, so the list grows over the runs and shows what each packet added.
TEST_F(RealPackets, CrashWritePacketsOneMessageEach) {
  // Each row gives the whole list after its run, not just what the packet added. The netmail in
  // the first row leaves no list; the later one leaves the existing list as it was.
  const struct {
    std::string area;  // "" for netmail
    std::vector<std::string> list;
  } steps[] = {
      {"", {}},
      {"Fido.Test", {"FIDO.TEST"}},
      {"", {"FIDO.TEST"}},
      {"local.Chat", {"FIDO.TEST", "LOCAL.CHAT"}},
      {"FIDO.TEST", {"FIDO.TEST", "LOCAL.CHAT"}},
      {"R20_Intresse", {"FIDO.TEST", "LOCAL.CHAT", "R20_INTRESSE"}},
  };
  e2e::ProgramDir program;
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("packet " + std::to_string(step) + (s.area.empty() ? " (netmail)" : " " + s.area));
    // A fresh directory for each step lets PacketsIn find that step's packet alone. The increment
    // comes after the trace text is built, so both carry the same number.
    std::string directory = work_.path() + "/out" + std::to_string(step++);
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    WritePacket(directory, s.area, work_.path() + "/text.txt");
    std::vector<std::string> packets = PacketsIn(directory);
    ASSERT_EQ(packets.size(), 1u) << "crashwrite wrote one packet";
    PacketMessages messages = ReadPacketMessages(e2e::ReadFileBytes(packets[0]));
    ASSERT_TRUE(messages.wellFormed) << "crashwrite's packet";
    ASSERT_EQ(messages.areaTags, std::vector<std::string>{s.area}) << "crashwrite's message";

    ListRun result = RunKeepingList(program, packets[0]);
    // All steps share one program directory, so a list once made is there for every later run.
    // From the second step on, each run therefore stops with 3, even the one over netmail.
    EXPECT_EQ(result.run.exitCode, s.list.empty() ? 0 : 3) << result.run.standardError;
    EXPECT_EQ(result.listExists, !s.list.empty());
    EXPECT_EQ(e2e::DescribeDifference(ListOf(s.list), result.list), "") << "the list";
  }
}

// CrashMail tosses 60 CrashWrite packets (echomail of three areas in
// changing letter case, netmail between them) and forwards them all to one
// downlink in one outbound packet of more than 1 MiB.
TEST_F(RealPackets, CrashMailOutboundPacketOverOneMebibyte) {
  const std::string w = work_.path();
  for (const char* d : {"/toss", "/in", "/out", "/packets", "/tmp", "/create", "/netmail", "/bad"}) {
    ASSERT_EQ(mkdir((w + d).c_str(), 0755), 0);
  }
  std::string big;
  // Each text reaches at least 20000 bytes, so 60 of them make at least 1200000, above the 1048576
  // the test requires.
  for (int i = 0; big.size() < 20000; ++i) big += "Line " + std::to_string(i) + " of a long message text.\n";
  e2e::WriteFileBytes(w + "/big.txt", big);
  e2e::WriteFileBytes(w + "/crashmail.prefs",
                      "SYSOP \"Test Sysop\"\n"
                      "LOGFILE \"" + w + "/crashmail.log\"\nLOGLEVEL 2\n"
                      "DUPEFILE \"" + w + "/dupes\" 1000\nDUPEMODE IGNORE\n"
                      "STATSFILE \"" + w + "/stats\"\n"
                      "MAXPKTSIZE 100000\nMAXBUNDLESIZE 100000\nDEFAULTZONE 2\n"
                      "INBOUND \"" + w + "/in\"\nOUTBOUND \"" + w + "/out\"\n"
                      "TEMPDIR \"" + w + "/tmp\"\nCREATEPKTDIR \"" + w + "/create\"\n"
                      "PACKETDIR \"" + w + "/packets\"\n"
                      "AKA 2:100/1\n"
                      "NODE 2:100/2 \"\" \"\"\n"
                      "NODE 2:100/3 \"\" \"\" PACKNETMAIL\n"
                      "ROUTE \"2:100/3\" \"2:100/3\" 2:100/1\n"
                      "NETMAIL \"NETMAIL\" 2:100/1 MSG \"" + w + "/netmail\"\n"
                      "AREA \"BAD\" 2:100/1 MSG \"" + w + "/bad\"\n"
                      "AREA \"Fido.Test\" 2:100/1\nEXPORT 2:100/2 2:100/3\n"
                      "AREA \"local.Chat\" 2:100/1\nEXPORT 2:100/2 2:100/3\n"
                      "AREA \"R20_Intresse\" 2:100/1\nEXPORT 2:100/2 2:100/3\n");
  const std::vector<std::vector<std::string>> spellings = {
      {"Fido.Test", "local.chat", "", "R20_INTRESSE"},
      {"FIDO.TEST", "Local.Chat", "", "r20_intresse"},
  };
  for (int i = 0; i < 60; ++i) {
    // The row changes after every four packets and the column with each one: i = 5 gives row 1,
    // column 1, "Local.Chat". Column 2 is netmail, which makes 60 / 4 = 15 such messages.
    WritePacket(w + "/toss", spellings[static_cast<size_t>(i / 4 % 2)][static_cast<size_t>(i % 4)],
                w + "/big.txt");
  }
  std::string output;
  ASSERT_EQ(RunTool({crashmail_, "SETTINGS", w + "/crashmail.prefs", "TOSSDIR", w + "/toss",
                     "NOSECURITY"},
                    w, output),
            0)
      << "crashmail failed:\n" << output;
  std::vector<std::string> packets = PacketsIn(w + "/packets");
  ASSERT_EQ(packets.size(), 1u) << "crashmail packed one outbound packet:\n" << output;
  const std::string packet = e2e::ReadFileBytes(packets[0]);
  // More than 1048576 bytes is more than two blocks of 524288, so the scan has to carry on over at
  // least two block boundaries.
  ASSERT_GT(packet.size(), 1048576u) << "crashmail's packet is smaller than 1 MiB";

  PacketMessages messages = ReadPacketMessages(packet);
  ASSERT_TRUE(messages.wellFormed) << "crashmail's packet";
  ASSERT_EQ(messages.areaTags.size(), 60u) << "every message tossed went out";
  size_t netmail = 0;
  for (const std::string& t : messages.areaTags) netmail += t.empty() ? 1 : 0;
  ASSERT_EQ(netmail, 15u) << "the netmail was packed with the echomail";
  // The expected order is taken from the packet itself, so the test does not depend on the order
  // in which crashmail packs the messages. The comparison as sets then checks the names alone.
  const std::vector<std::string> expected = FirstSeen(messages.areaTags);
  ASSERT_EQ(std::set<std::string>(expected.begin(), expected.end()),
            (std::set<std::string>{"FIDO.TEST", "LOCAL.CHAT", "R20_INTRESSE"}))
      << "crashmail forwarded the three areas";

  e2e::ProgramDir kept;
  ListRun result = RunKeepingList(kept, packets[0]);
  EXPECT_EQ(result.run.exitCode, 3) << result.run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(ListOf(expected), result.list), "")
      << "the list holds the forwarded areas in first-seen order";

  // The complete run needs a directory of its own: with the list left by the run above, the three
  // tags would already be known and none would be counted.
  e2e::ProgramDir complete;
  complete.Write("QUORVIEL.CTL", CompleteRunControl());
  e2e::RunResult run = complete.Run({packets[0]});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  // Rounds up, so a partly filled last block counts: 1200000 bytes give (1200000 + 524287) /
  // 524288 = 3.
  int32_t blocks = static_cast<int32_t>((packet.size() + kBlock - 1) / kBlock);
  EXPECT_EQ(e2e::DescribeDifference(
                CompleteConsole(static_cast<int64_t>(packet.size()), blocks, 3), run.console),
            "")
      << "status report";
  EXPECT_EQ(AreaNames(complete.Read("BOARDS.TXT")), expected) << "one entry per area";
  EXPECT_EQ(e2e::ReadFileBytes(packets[0]), packet) << "the packet is never written";
}

}  // namespace
