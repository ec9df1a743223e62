// Tests of the tag table: the area key against the plain rule (trimmed,
// a to z upper-cased) for every byte at every place in a word, and the
// table through growth, shared hashes and the wrap at its last slot.
#include "text/tag_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unit_support.h"
#include "text/string_helpers.h"

namespace {

using unit::Bounded;

std::string KeyText(const TagKey& key) {
  return std::string(reinterpret_cast<const char*>(key.chars), static_cast<size_t>(key.length));
}

TagKey KeyOf(const std::string& tag) {
  TagKey key;
  MakeTagKey(Bounded(tag), key);
  return key;
}

TagKey ExactKeyOf(const std::string& bytes) {
  TagKey key;
  MakeExactKey(reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<int32_t>(bytes.size()), key);
  return key;
}

// The key is made a word at a time: each byte value, at each place of the
// first two words and of the bytes after them, must come out as the plain
// rule of TrimSpaces and UpperCase has it, a byte above 127 whose low bits
// are a letter's included.
TEST(TagKey, FoldsAsTheTrimAndUpperCaseRuleForEveryByteAtEveryPlace) {
  for (int length : {1, 7, 8, 9, 16, 17, 255}) {
    for (int at = 0; at < length && at < 18; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string tag(static_cast<size_t>(length), 'q');
        tag[static_cast<size_t>(at)] = static_cast<char>(byte);
        BoundedString plain = Bounded(tag);
        TrimSpaces(plain);
        plain = UpperCase(plain);
        ASSERT_EQ(KeyText(KeyOf(tag)), unit::Plain(plain))
            << "length " << length << ", byte " << byte << " at " << at;
      }
    }
  }
}

TEST(TagKey, TagsOfOneAreaHaveOneKeyAndOneHash) {
  const struct {
    const char* a;
    const char* b;
    bool same;
    const char* why;
  } kCases[] = {
      {"Fido.Test", "FIDO.TEST", true, "a to z fold"},
      {"  FIDO.TEST   ", "FIDO.TEST", true, "outer blanks go"},
      {"", "    ", true, "blanks alone are the empty key"},
      {"A B", "A  B", false, "inner blanks stay"},
      {"\tFIDO", "FIDO", false, "a tab is no blank"},
      {"\xE4X", "\xC4X", false, "bytes above 127 are not folded"},
      {"[", "{", false, "only letters fold"},
      {"FIDO.TEST", "FIDO.TEST2", false, "a longer tag"},
  };
  for (const auto& c : kCases) {
    TagKey a = KeyOf(c.a);
    TagKey b = KeyOf(c.b);
    EXPECT_EQ(KeyText(a) == KeyText(b), c.same) << c.why;
    if (c.same) {
      EXPECT_EQ(a.hash, b.hash) << c.why;
    }
  }
  // The exact key keeps what the area key joins.
  EXPECT_NE(KeyText(ExactKeyOf("Fido")), KeyText(ExactKeyOf("FIDO")));
  EXPECT_EQ(KeyText(ExactKeyOf(" fido ")), " fido ");
}

// Enough keys for many doublings, of lengths from 3 to 246, then the empty
// key and one of 255 bytes: each added once and found, and none that was not
// added found.
TEST(TagTable, FindsEveryKeyAddedThroughItsGrowth) {
  TagTable table;
  EXPECT_FALSE(table.Contains(KeyOf("ANY"))) << "an empty table";
  std::vector<std::string> tags;
  for (int i = 0; i < 20000; ++i) {
    std::string tag = "T";
    tag += std::to_string(i);
    tag += '.';
    tag += std::string(static_cast<size_t>(i % 240), 'X');
    tags.push_back(tag);
  }
  for (const std::string& tag : tags) ASSERT_TRUE(table.Insert(ExactKeyOf(tag))) << tag;
  EXPECT_EQ(table.Count(), 20000);
  for (const std::string& tag : tags) {
    ASSERT_FALSE(table.Insert(ExactKeyOf(tag))) << "added twice: " << tag;
    ASSERT_TRUE(table.Contains(ExactKeyOf(tag))) << tag;
    ASSERT_FALSE(table.Contains(ExactKeyOf(tag + "Y"))) << "a longer key: " << tag;
    ASSERT_FALSE(table.Contains(ExactKeyOf(tag.substr(0, tag.size() - 1)))) << "a shorter key";
  }
  EXPECT_EQ(table.Count(), 20000) << "nothing added by a look-up or a second insert";
  EXPECT_TRUE(table.Insert(ExactKeyOf(""))) << "the empty key is a key";
  EXPECT_TRUE(table.Insert(ExactKeyOf(std::string(255, 'Z'))));
  EXPECT_TRUE(table.Contains(ExactKeyOf("")));
  EXPECT_TRUE(table.Contains(ExactKeyOf(std::string(255, 'Z'))));
}

// Keys that share one hash are told apart by their bytes. The hash of the
// last slot sends every probe over the table's end to its first slot.
TEST(TagTable, KeysSharingAHashAreToldApartAcrossTheWrap) {
  for (uint32_t hash : {7u, 0xFFFFFFFFu}) {
    TagTable table;
    for (int i = 0; i < 300; ++i) {
      TagKey key = ExactKeyOf("AREA." + std::to_string(i));
      key.hash = hash;
      ASSERT_TRUE(table.Insert(key)) << i;
    }
    for (int i = 0; i < 300; ++i) {
      TagKey key = ExactKeyOf("AREA." + std::to_string(i));
      key.hash = hash;
      ASSERT_TRUE(table.Contains(key)) << i << ", hash " << hash;
      ASSERT_FALSE(table.Insert(key)) << i << ", hash " << hash;
    }
    TagKey absent = ExactKeyOf("AREA.300");
    absent.hash = hash;
    EXPECT_FALSE(table.Contains(absent)) << "hash " << hash;
    EXPECT_EQ(table.Count(), 300);
  }
}

// Clear gives the memory back and Empty keeps it: after either no key is
// found and every key goes in again; Swap exchanges two tables' keys whole.
TEST(TagTable, ClearAndEmptyForgetEveryKeyAndSwapExchangesThem) {
  for (bool keep : {false, true}) {
    TagTable table;
    for (int i = 0; i < 500; ++i) table.Insert(KeyOf("AREA." + std::to_string(i)));
    if (keep) {
      table.Empty();
    } else {
      table.Clear();
    }
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.KeyBytes(), 0);
    for (int i = 0; i < 500; ++i) ASSERT_FALSE(table.Contains(KeyOf("AREA." + std::to_string(i)))) << i;
    EXPECT_TRUE(table.Insert(KeyOf("TWO"))) << "a cleared table takes keys again";
    EXPECT_TRUE(table.Contains(KeyOf("TWO")));
    TagTable other;
    other.Insert(KeyOf("ONE"));
    other.Insert(KeyOf("THREE"));
    table.Swap(other);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_TRUE(table.Contains(KeyOf("THREE")));
    EXPECT_FALSE(table.Contains(KeyOf("TWO")));
    EXPECT_TRUE(other.Contains(KeyOf("TWO")));
    EXPECT_FALSE(other.Insert(KeyOf("TWO")));
  }
}

// Room made ahead rehashes the keys already in (the reserve may come after
// some), counts key bytes as the arena holds them, and bounds nothing: keys
// past the reserve still go in, and a smaller reserve changes nothing.
TEST(TagTable, KeepsEveryKeyAcrossAReserveAndPastIt) {
  TagTable table;
  table.Reserve(0, 0);
  EXPECT_EQ(table.Count(), 0);
  int64_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string tag = "EARLY." + std::to_string(i);
    ASSERT_TRUE(table.Insert(ExactKeyOf(tag)));
    bytes += static_cast<int64_t>(tag.size()) + 1;
  }
  table.Reserve(5000, 5000 * 12);
  table.Reserve(10, 10);
  for (int i = 0; i < 6000; ++i) {
    const std::string tag = "LATE." + std::to_string(i);
    ASSERT_TRUE(table.Insert(ExactKeyOf(tag)));
    bytes += static_cast<int64_t>(tag.size()) + 1;
  }
  EXPECT_EQ(table.Count(), 6100);
  EXPECT_EQ(table.KeyBytes(), bytes);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(table.Contains(ExactKeyOf("EARLY." + std::to_string(i)))) << i;
  for (int i = 0; i < 6000; ++i) ASSERT_FALSE(table.Insert(ExactKeyOf("LATE." + std::to_string(i)))) << i;
  EXPECT_FALSE(table.Contains(ExactKeyOf("LATE.6000")));
}

}  // namespace
