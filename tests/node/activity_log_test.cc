// Tests of the activity log: the time stamp, the create / read / append
// sequence of every line with its Ctrl-Z cut, the 255-character line, and the
// run stopping with the code of a failing step.
#include "node/activity_log.h"

#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "node/control_settings.h"
#include "stop/io_error.h"
#include "support/program_dir.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;
using unit::Plain;

// The stamp as hundredths of a second since midnight; -1 when it has not
// the form "HH:MM:SS.hh" with every field in range.
int StampValue(const std::string& stamp) {
  if (stamp.size() != 11 || stamp[2] != ':' || stamp[5] != ':' || stamp[8] != '.') return -1;
  for (int i : {0, 1, 3, 4, 6, 7, 9, 10}) {
    if (stamp[static_cast<size_t>(i)] < '0' || stamp[static_cast<size_t>(i)] > '9') return -1;
  }
  int hours = std::stoi(stamp.substr(0, 2));
  int minutes = std::stoi(stamp.substr(3, 2));
  int seconds = std::stoi(stamp.substr(6, 2));
  int hundredths = std::stoi(stamp.substr(9, 2));
  if (hours > 23 || minutes > 59 || seconds > 59) return -1;
  return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths;
}

constexpr int kDay = 24 * 60 * 60 * 100;

class ActivityLogTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override {
    PendingIoError = 0;
    ControlSettings = ControlSettingsValues();
    LogEnabled = false;
  }
  unit::TempDir dir;
};

TEST_F(ActivityLogTest, LogTimestampIsTheLocalTimeOfDayAndMovesForward) {
  time_t before = time(nullptr);
  std::string first = Plain(LogTimestamp());
  usleep(60 * 1000);
  std::string second = Plain(LogTimestamp());
  time_t after = time(nullptr);
  int a = StampValue(first);
  int b = StampValue(second);
  ASSERT_GE(a, 0) << "stamp form: '" << first << "'";
  ASSERT_GE(b, 0) << "stamp form: '" << second << "'";
  int moved = ((b - a) % kDay + kDay) % kDay;  // a run may pass midnight
  EXPECT_GE(moved, 5) << "60 ms later: '" << first << "' then '" << second << "'";
  EXPECT_LT(moved, 100 * 60) << "far more than 60 ms later: '" << first << "' then '" << second << "'";
  struct tm local;
  localtime_r(&before, &local);
  int low = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  localtime_r(&after, &local);
  int high = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  int seconds = a / 100;
  bool within = low <= high ? (seconds >= low && seconds <= high) : (seconds >= low || seconds <= high);
  EXPECT_TRUE(within) << "'" << first << "' is the local time of day";
}

TEST_F(ActivityLogTest, AppendLogCreatesThenAppendsOneLineEachCall) {
  const BoundedString path = Bounded(dir.PathOf("RUN.LOG"));
  AppendLog(path, Bounded("12:00:00.00 first"));
  EXPECT_EQ(dir.Read("RUN.LOG"), "12:00:00.00 first\r\n") << "a missing log is created";
  AppendLog(path, Bounded("12:00:00.01 second"));
  EXPECT_EQ(dir.Read("RUN.LOG"), "12:00:00.00 first\r\n12:00:00.01 second\r\n");
  AppendLog(path, BoundedString());
  EXPECT_EQ(dir.Read("RUN.LOG"), "12:00:00.00 first\r\n12:00:00.01 second\r\n\r\n");
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(ActivityLogTest, AppendLogNeverCutsOrEmptiesTheLog) {
  // The log is opened only to append: a Ctrl-Z at its end stays, and the
  // line goes after it.
  const std::string marked = "OLD\r\n\x1a" "JUNK\x1a";
  dir.Write("cut.log", marked);
  AppendLog(Bounded(dir.PathOf("cut.log")), Bounded("NEW"));
  EXPECT_EQ(dir.Read("cut.log"), marked + "NEW\r\n") << "nothing of the log is taken away";
  // A log that is a link to another file appends to that file, never emptying it.
  dir.Write("other.txt", "KEEP");
  ASSERT_EQ(symlink(dir.PathOf("other.txt").c_str(), dir.PathOf("link.log").c_str()), 0);
  AppendLog(Bounded(dir.PathOf("link.log")), Bounded("NEW"));
  EXPECT_EQ(dir.Read("other.txt"), "KEEPNEW\r\n");
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(ActivityLogTest, LogStepWritesOnlyWhenLoggingIsOnAndCutsTheLineAt255) {
  ControlSettings.LOG = Bounded(dir.PathOf("RUN.LOG"));
  LogStep(" Processing file: ", Bounded("X.PKT"));
  EXPECT_FALSE(dir.Exists("RUN.LOG")) << "no log file while logging is off";

  LogEnabled = true;
  LogStep(" Processing file: ", Bounded("X.PKT"));
  LogStep(" Adding to setup: ", Bounded(std::string(240, 'T')));
  std::string log = dir.Read("RUN.LOG");
  size_t firstEnd = log.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos) << "log: " << log;
  std::string line1 = log.substr(0, firstEnd);
  std::string line2 = log.substr(firstEnd + 2, log.size() - firstEnd - 4);
  EXPECT_GE(StampValue(line1.substr(0, 11)), 0) << "line 1: " << line1;
  EXPECT_EQ(line1.substr(11), " Processing file: X.PKT");
  EXPECT_EQ(line2.size(), 255u) << "stamp, label and value are cut at 255";
  EXPECT_EQ(line2.substr(11), " Adding to setup: " + std::string(255 - 11 - 18, 'T'));
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

struct StopCase {
  const char* name;
  const char* logName;  // relative to the test directory
  int exitCode;
  const char* detail;   // the operation and reason after the log's path
};

// Names the case in test listings in place of its bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kStopCases[] = {
    {"LogInAMissingDirectory", "nodir/RUN.LOG", 3, "opening for appending: No such file or directory"},
    {"ReadOnlyLog", "readonly.log", 5, "opening for appending: Permission denied"},
    {"LogPathNamesADirectory", "sub", 5, "opening for appending: Is a directory"},
    {"LogPathRunsThroughAFile", "file.txt/RUN.LOG", 3, "opening for appending: Not a directory"},
};

class AppendLogStops : public ActivityLogTest, public testing::WithParamInterface<StopCase> {};

TEST_P(AppendLogStops, TheRunWithTheCodeOfTheFailingStep) {
  const StopCase& c = GetParam();
  dir.Write("readonly.log", "OLD\r\n");
  dir.SetMode("readonly.log", 0444);
  dir.Write("file.txt", "x");
  dir.MakeDirectory("sub");
  const std::string path = dir.PathOf(c.logName);
  unit::ChildOutcome child = unit::RunInChild([&] {
    AppendLog(Bounded(path), Bounded("12:00:00.00 line"));
    _exit(99);  // the run was not stopped
  });
  EXPECT_EQ(child.signal, 0) << "ended by a signal";
  EXPECT_EQ(child.exitCode, c.exitCode) << "exit code";
  EXPECT_EQ(e2e::DescribePatternDifference(
                "Runtime error " + std::to_string(c.exitCode) + " at XXXXXXXX.\r\nquorviel: " +
                    path + ": " + c.detail + "\r\n",
                child.standardError),
            "")
      << "report on the error stream, and what failed";
  EXPECT_EQ(dir.Read("readonly.log"), "OLD\r\n") << "the read-only log is unchanged";
}

INSTANTIATE_TEST_SUITE_P(ActivityLog, AppendLogStops, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
