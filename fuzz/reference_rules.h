// Plain std::string models of the program's text rules, written from the
// rules themselves and sharing no code with the program, so that a fuzz
// target can compare the program's result with what the rules give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

inline constexpr size_t kCapacity = 255;

/// The text with a to z made upper case; every other byte unchanged.
std::string Upper(const std::string& text);

/// The text without its leading and trailing blanks (code 32 only).
std::string Trim(const std::string& text);

/// The lines a line file of these bytes yields: each up to CR, Ctrl-Z or the
/// end, at most 255 bytes of it; the line end is CR or CR LF; the first
/// Ctrl-Z ends the text. With `lineFeedEnds` (the control file) an LF alone
/// is a line end too.
std::vector<std::string> ReadLines(const std::string& bytes, bool lineFeedEnds = false);

// True when `text` is a decimal or '$'-hexadecimal number after leading
// blanks, with an optional sign, from -2147483648 to 2147483647,
// stored in `number`; START.NUMBER's first line must be one.
bool TakeNumber(const std::string& text, int32_t& number);

/// True when `search` (not empty) occurs in `text`, a to z compared without case.
bool HoldsIgnoringCase(const std::string& text, const std::string& search);

/// Every occurrence of `search` in `text` replaced by `replacement`, a to z
/// compared without case, the text cut at 255 after each replacement. When
/// the replacement holds no occurrence, each pass searches again from the
/// start; `ended` is false when that had not stopped after `maxPasses`
/// passes. When it holds one, each occurrence is replaced once, left to
/// right, the search going on behind the inserted replacement.
/// When `cut` is given it receives whether any step was cut.
std::string ReplaceText(const std::string& text, const std::string& search,
                        const std::string& replacement, bool& ended, long maxPasses = 1L << 20,
                        bool* cut = nullptr);

/// The template `text` filled in one pass from left to right: "$NAME$" by
/// `tag` and, when `number` is given, "$NUMBER$" by it, both in any letter
/// case, never searched for in what they put in; `cut` receives whether the
/// result passed 255 characters (it is then cut there).
std::string FillTemplate(const std::string& text, const std::string& tag,
                         const std::string* number, bool& cut);

/// True when area `tag` (trimmed), numbered `number`, gets an entry by the
/// length rules: not empty, and none of "ECHO " with the filled `echo`
/// template, "PROTECT " with the filled `protect` template, and
/// "   NAME    " with the tag passes 255 characters, no filling cut.
bool EntryFits(const std::string& tag, const std::string& echo, const std::string& protect,
               int32_t number);

/// The area tags the scan of one block finds: a zero byte and "AREA:", then
/// the bytes up to the next CR (the first 255 kept); the search goes on at
/// the second byte after the CR; a tag whose CR is not in the block is not
/// found and ends the scan of the block; when `cut` is given it receives
/// whether that happened, and `cutTag` the bytes of such a tag.
std::vector<std::string> ScanBlock(const std::string& block, bool* cut = nullptr,
                                   std::string* cutTag = nullptr);

/// The fifteen control-file keywords, in the order of `ControlValues::values`.
inline constexpr std::array<const char*, 15> kKeywords = {
    "AREACONTROL", "MESSAGEAREAS", "LOG",   "ECHO",  "PROTECT", "PATH",  "ORIGIN", "RSEC1",
    "RSEC2",       "WSEC1",        "WSEC2", "SSEC1", "SSEC2",   "FLAGS", "ADDRESS"};

struct ControlValues {
  std::array<std::string, 15> values;
  bool logEnabled = false;
};

/// Applies one control-file line: blanks trimmed; empty and '%' lines are
/// comments; the keyword is the text before the first blank, in any letter
/// case; the value the trimmed rest; "$DEFPATH$" in a LOG value becomes
/// `programDirectory` and turns the log on.
void ApplyControlLine(ControlValues& settings, const std::string& line,
                      const std::string& programDirectory);

}  // namespace reference
