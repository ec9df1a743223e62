// The known areas read from the two setup files: which lines name an area,
// how tags compare, and that nothing is known without KNOWNAREAS SKIP.
#include "setup/known_areas.h"

#include <gtest/gtest.h>

#include <string>

#include "node/control_settings.h"
#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;

// Each line tests one rule of the reader: the keyword must be the whole first word, so ECHOES
// gives nothing, and the bare ECHO at the end has no tag to give.
const std::string kAreaControl =
    "; Areas of this node\r\n"
    "ECHO FIDO.TEST /mail/FIDO.TEST 1\r\n"
    "PROTECT PROTECTED.ONLY\r\n"
    "  Echo   lower.echo 2\r\n"
    "ECHOES NOT.AN.ECHO\r\n"
    "; ECHO COMMENTED.OUT\r\n"
    "ECHO\r\n";

// A NAME line stands before, between and inside the blocks, so a reader that ignored AREABEGIN or
// missed AREAEND would know an area too many.
const std::string kMessageAreas =
    "; Message areas\r\n"
    "NAME BEFORE.ANY.BLOCK\r\n"
    "AREABEGIN\r\n"
    "   NAME    IN.BLOCK\r\n"
    "   DESC    DESC.ONLY\r\n"
    "AREAEND\r\n"
    "   NAME    AFTER.THE.BLOCK\r\n"
    "areabegin\r\n"
    "   name      Mixed.Case  \r\n"
    "areaend\r\n";

// The fixture sets up files and settings but loads nothing: each test sets KNOWNAREAS first and
// then calls LoadKnownAreas itself.
class KnownAreas : public testing::Test {
 protected:
  void SetUp() override {
    ControlSettings = ControlSettingsValues();
    ControlSettings.AREACONTROL = Bounded(dir_.PathOf("AREAS.CTL"));
    ControlSettings.MESSAGEAREAS = Bounded(dir_.PathOf("MSGAREAS.CFG"));
    dir_.Write("AREAS.CTL", kAreaControl);
    dir_.Write("MSGAREAS.CFG", kMessageAreas);
  }
  // ControlSettings is global and outlives the fixture, so without this reset later tests in the
  // process would keep paths into this test's directory.
  void TearDown() override { ControlSettings = ControlSettingsValues(); }

  unit::TempDir dir_;
};

TEST_F(KnownAreas, LinesThatNameAnArea) {
  ControlSettings.KNOWNAREAS = Bounded("SKIP");
  LoadKnownAreas();
  EXPECT_EQ(PendingIoError, 0);
  struct Row {
    const char* tag;
    bool known;
    const char* why;
  };
  // Apart from the empty tag, each tag expected to be unknown does stand in one of the two files,
  // so a false answer shows that its line was rejected, not that the text was absent.
  const Row rows[] = {
      {"FIDO.TEST", true, "the word after ECHO"},
      {"LOWER.ECHO", true, "ECHO in any case after blanks, the tag upper-cased"},
      {"IN.BLOCK", true, "NAME inside AREABEGIN..AREAEND"},
      {"MIXED.CASE", true, "name in lower case, the tag trimmed and upper-cased"},
      {"  mixed.case ", true, "the asked tag trimmed and upper-cased too"},
      {"PROTECTED.ONLY", false, "a PROTECT line names no area"},
      {"NOT.AN.ECHO", false, "ECHOES is not ECHO"},
      {"COMMENTED.OUT", false, "a comment line"},
      {"BEFORE.ANY.BLOCK", false, "NAME outside a block"},
      {"AFTER.THE.BLOCK", false, "NAME after AREAEND"},
      {"DESC.ONLY", false, "a DESC line names no area"},
      {"", false, "ECHO alone names no area"},
  };
  for (const Row& row : rows) EXPECT_EQ(IsKnownArea(Bounded(row.tag)), row.known) << row.why;
}

TEST_F(KnownAreas, AnAreaAddedIsKnownFromThenOn) {
  ControlSettings.KNOWNAREAS = Bounded("skip");
  LoadKnownAreas();
  EXPECT_FALSE(IsKnownArea(Bounded("NEW.AREA")));
  // The second question would be answered true if the first had stored the tag.
  EXPECT_FALSE(IsKnownArea(Bounded("NEW.AREA"))) << "asking makes no area known";
  AddKnownArea(Bounded("new.area"));
  EXPECT_TRUE(IsKnownArea(Bounded(" NEW.AREA "))) << "its entry is written now";
}

TEST_F(KnownAreas, NothingIsKnownWithoutSkip) {
  // SKIPPED begins with SKIP, so a comparison of the first four characters alone would wrongly
  // turn the feature on.
  for (const char* value : {"", "KEEP", "SKIPPED"}) {
    ControlSettings.KNOWNAREAS = Bounded(value);
    LoadKnownAreas();
    EXPECT_FALSE(IsKnownArea(Bounded("FIDO.TEST"))) << "KNOWNAREAS '" << value << "'";
    // FIDO.TEST is also in the area file, so neither loading nor adding may make it known while
    // the setting is not SKIP.
    AddKnownArea(Bounded("FIDO.TEST"));
    EXPECT_FALSE(IsKnownArea(Bounded("FIDO.TEST"))) << "added, KNOWNAREAS '" << value << "'";
  }
}

TEST_F(KnownAreas, MissingSetupFilesHoldNone) {
  ControlSettings.KNOWNAREAS = Bounded("SKIP");
  // The two settings are absent in different ways: this path names a file that SetUp never wrote,
  // while MESSAGEAREAS gets a default value in place of a path.
  ControlSettings.AREACONTROL = Bounded(dir_.PathOf("MISSING.CTL"));
  ControlSettings.MESSAGEAREAS = BoundedString();
  LoadKnownAreas();
  EXPECT_EQ(PendingIoError, 0) << "a missing file is no failure";
  EXPECT_FALSE(IsKnownArea(Bounded("FIDO.TEST")));
}

}  // namespace
