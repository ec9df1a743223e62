// Tests of the run's confinement through the probe, a test-only program
// that confines itself as a run does and then tries what the run may and
// may not do: open files in and outside its directories, and run programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/landlock_support.h"
#include "support/unit_support.h"

namespace {

std::string Probe(const std::string& node, const std::string& arguments) {
  std::string command = "QUORVIEL_DIR='" + node + "' '" QUORVIEL_CONFINEMENT_PROBE "' " +
                        arguments + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Reading is allowed in the packets' directory; reading and writing in the
// node's, the setup files' and the log's; /dev/null is kept for the
// standard streams. Anything else, and running any program, is refused.
TEST(Confinement, AConfinedRunReachesItsOwnDirectoriesAndNothingElse) {
  std::string why;
  if (!unit::LandlockAvailable(why)) GTEST_SKIP() << why;
  unit::TempDir node;
  unit::TempDir setup;
  unit::TempDir logs;
  unit::TempDir inbound;
  unit::TempDir outside("quorviel-outside");
  inbound.Write("IN.PKT", "packet");
  outside.Write("VICTIM", "x");
  node.Write("START.NUMBER", "5\r\n");
  const std::string out = Probe(
      node.path(), "'" + setup.PathOf("AREAS.CTL") + "' '" + logs.PathOf("RUN.LOG") + "' '" +
                       inbound.PathOf("IN.PKT") + "' -- 'r:" + inbound.PathOf("IN.PKT") + "' 'w:" +
                       inbound.PathOf("NEW") + "' 'r:" + node.PathOf("START.NUMBER") + "' 'w:" +
                       node.PathOf("QUORVIEL.TMP") + "' 'w:" + setup.PathOf("AREAS.CTL") +
                       "' 'w:" + logs.PathOf("RUN.LOG") + "' 'w:/dev/null' 'r:" +
                       outside.PathOf("VICTIM") + "' 'w:" + outside.PathOf("VICTIM") +
                       "' 'r:/etc/passwd' 'x:/bin/true'");
  const std::string denied = " refused: Permission denied\n";
  EXPECT_EQ(out, "r:" + inbound.PathOf("IN.PKT") + " opened\n" +
                     "w:" + inbound.PathOf("NEW") + denied +
                     "r:" + node.PathOf("START.NUMBER") + " opened\n" +
                     "w:" + node.PathOf("QUORVIEL.TMP") + " opened\n" +
                     "w:" + setup.PathOf("AREAS.CTL") + " opened\n" +
                     "w:" + logs.PathOf("RUN.LOG") + " opened\n" +
                     "w:/dev/null opened\n" +
                     "r:" + outside.PathOf("VICTIM") + denied +
                     "w:" + outside.PathOf("VICTIM") + denied +
                     "r:/etc/passwd" + denied +
                     "x:/bin/true" + denied);
  EXPECT_EQ(outside.Read("VICTIM"), "x");
  EXPECT_FALSE(inbound.Exists("NEW"));
}

}  // namespace
