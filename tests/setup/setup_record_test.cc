// Tests of the setup record's text: it reads back as it was written, and
// anything torn, changed or of another version is no record.
#include "setup/setup_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SetupRecord Sample() {
  SetupRecord r;
  r.start = -5;
  r.end = 2147483647;
  r.storeExisted = true;
  r.areaControl.regular = true;
  r.areaControl.created = true;
  r.areaControl.size = 40;
  r.areaControl.cut = 38;
  r.areaControl.tailHash = 12345678901234567890ull;
  r.areaControl.hasLastByte = true;
  r.areaControl.lastByte = '\n';
  r.areaControl.cutOff[0] = 26;
  r.areaControl.cutOff[1] = 0;
  r.areaControl.cutOffLength = 2;
  r.messageAreas.regular = false;
  r.values.ECHO = Text("$NAME$ /msg/$NAME$");
  r.values.ORIGIN = Text("A node \x01 with bytes");
  AddEntryTag(r.tags, Text("LINUX.NOVICE"));
  AddEntryTag(r.tags, Text("\xe4REA"));
  AddEntryTag(r.remembered, Text("OLD.ONE"));
  r.moves[0].planned = true;
  r.moves[0].keep = 33;
  r.moves[0].keptHash = 7;
  r.moves[0].after = std::string("ECHO X\r\n\0\x1a", 10);
  return r;
}

TEST(SetupRecord, ReadsBackWhatItWrote) {
  const std::string text = RecordText(Sample());
  SetupRecord read;
  ASSERT_TRUE(ParseRecord(text, read));
  EXPECT_EQ(RecordText(read), text);
  EXPECT_EQ(read.start, -5);
  EXPECT_EQ(read.tags.count, 2);
  EXPECT_EQ(read.remembered.count, 1);
  EXPECT_EQ(read.moves[0].after, Sample().moves[0].after);
  EXPECT_FALSE(read.moves[1].planned);
}

TEST(SetupRecord, RefusesWhatIsNotOneWholeRecord) {
  const std::string text = RecordText(Sample());
  SetupRecord read;
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(ParseRecord(text.substr(0, cut), read)) << "cut at " << cut;
  }
  for (size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    EXPECT_FALSE(ParseRecord(changed, read)) << "byte " << at << " changed";
  }
  std::string older = text;
  older.replace(older.find("RECORD 3"), 8, "RECORD 2");
  EXPECT_FALSE(ParseRecord(older, read));
  EXPECT_FALSE(ParseRecord(text + "\r\n", read));
}

// A record of many tags goes to its sink in several pieces, none longer
// than the buffer, that make the whole text: its check line holds the hash
// taken across the pieces.
TEST(SetupRecord, ATextOfManyPiecesReadsBackWhole) {
  SetupRecord r = Sample();
  for (int i = 0; i < 20000; ++i) AddEntryTag(r.tags, Text(("AREA.NUMBER." + std::to_string(i)).c_str()));
  struct Pieces {
    std::string text;
    int32_t count = 0;
    int32_t longest = 0;
  } pieces;
  RecordSink sink;
  sink.context = &pieces;
  sink.put = [](void* context, const unsigned char* bytes, int32_t count) {
    Pieces& p = *static_cast<Pieces*>(context);
    p.text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    ++p.count;
    if (count > p.longest) p.longest = count;
  };
  PutRecordText(r, sink);
  EXPECT_GT(pieces.count, 3);
  EXPECT_LE(pieces.longest, kRecordPieceBytes);
  EXPECT_EQ(pieces.text, RecordText(r));
  SetupRecord read;
  ASSERT_TRUE(ParseRecord(pieces.text, read));
  EXPECT_EQ(read.tags.count, 20002);
  EXPECT_EQ(read.tags.bytes, r.tags.bytes);
}

}  // namespace
