// The entry format: the lines of an area's entry in the two setup files and
// the control settings it is made of, which the entry writer puts, the
// unsafe-tag rule measures, the known-area reader finds again and the setup
// record stores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "node/control_settings.h"
#include "text/bounded_string.h"
#include "text/string_helpers.h"

/// The most characters a line's head may have.
inline constexpr int32_t kEntryHeadCapacity = 16;

// The head of an entry line: its keyword with the blanks around it, as the
// line is written.
struct EntryHead {
  const char* text;
  int32_t length;
};

template <size_t N>
constexpr EntryHead HeadOf(const char (&text)[N]) {
  static_assert(N - 1 <= kEntryHeadCapacity, "an entry line's head is at most 16 characters");
  return {text, static_cast<int32_t>(N - 1)};
}

// The area-control file gets two lines an area, each built as one string of
// its head and the filled template, and so cut at 255 characters.
inline constexpr EntryHead kEchoHead = HeadOf("ECHO ");
inline constexpr EntryHead kProtectHead = HeadOf("PROTECT ");

// The message-area file gets a block an area, from kAreaBegin to kAreaEnd
// (each a line alone): the NAME line, built as one string of its head and the
// tag and so cut at 255 characters, the NUMBER and DESC lines, then the lines
// of kBlockSettingLines. Every line but NAME is put as its head and its value
// and never cut.
inline constexpr EntryHead kAreaBegin = HeadOf("AREABEGIN");
inline constexpr EntryHead kNameHead = HeadOf("   NAME    ");
inline constexpr EntryHead kNumberHead = HeadOf("   NUMBER  ");
inline constexpr EntryHead kDescHead = HeadOf("   DESC    ");
inline constexpr EntryHead kAreaEnd = HeadOf("AREAEND");

// A line of the block that holds a control setting; an optional one is left
// out when the setting is empty.
struct BlockSettingLine {
  EntryHead head;
  BoundedString ControlSettingsValues::*setting;
  bool optional;
};

inline constexpr BlockSettingLine kBlockSettingLines[] = {
    {HeadOf("   ORIGIN  "), &ControlSettingsValues::ORIGIN, true},
    {HeadOf("   RSEC1   "), &ControlSettingsValues::RSEC1, true},
    {HeadOf("   RSEC2   "), &ControlSettingsValues::RSEC2, true},
    {HeadOf("   WSEC1   "), &ControlSettingsValues::WSEC1, true},
    {HeadOf("   WSEC2   "), &ControlSettingsValues::WSEC2, true},
    {HeadOf("   SSEC1   "), &ControlSettingsValues::SSEC1, true},
    {HeadOf("   SSEC2   "), &ControlSettingsValues::SSEC2, true},
    {HeadOf("   FLAGS   "), &ControlSettingsValues::FLAGS, false},
    {HeadOf("   ADDRESS "), &ControlSettingsValues::ADDRESS, false},
    {HeadOf("   PATH    "), &ControlSettingsValues::PATH, true},
};

/// The twelve control settings an entry is made of, in the order the setup
/// record stores them: the two templates and the ten values of the block.
inline constexpr BoundedString ControlSettingsValues::*kEntryValueFields[] = {
    &ControlSettingsValues::ECHO,    &ControlSettingsValues::PROTECT,
    &ControlSettingsValues::ORIGIN,  &ControlSettingsValues::RSEC1,
    &ControlSettingsValues::RSEC2,   &ControlSettingsValues::WSEC1,
    &ControlSettingsValues::WSEC2,   &ControlSettingsValues::SSEC1,
    &ControlSettingsValues::SSEC2,   &ControlSettingsValues::FLAGS,
    &ControlSettingsValues::ADDRESS, &ControlSettingsValues::PATH};

/// The keyword of `head`, its blanks taken off, as a reader of the setup
/// files compares a line's first word with it.
inline BoundedString KeywordOf(EntryHead head) {
  BoundedString word = TextOfBytes(reinterpret_cast<const unsigned char*>(head.text), head.length);
  TrimSpaces(word);
  return word;
}
