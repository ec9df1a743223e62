// The option table and its reading from the front of the command line.
#include "run/command_options.h"

namespace {

// Matches the words at the front of the command line against a table whose rows each change the
// CommandOptions, and counts the matches so that a later pass can skip them.
struct Option {
  const char* shortForm;  // nullptr: none
  const char* longForm;
  void (*apply)(CommandOptions& options);
};

// Repeating one mode is accepted; --check then --dry-run leaves kDryRun with modeGivenTwice set.
void SetMode(CommandOptions& options, RunMode mode) {
  if (options.mode != RunMode::kRun && options.mode != mode) options.modeGivenTwice = true;
  options.mode = mode;
}

constexpr Option kOptions[] = {
    {"-q", "--quiet", [](CommandOptions& o) { o.quiet = true; }},
    {nullptr, "--check", [](CommandOptions& o) { SetMode(o, RunMode::kCheck); }},
    {"-n", "--dry-run", [](CommandOptions& o) { SetMode(o, RunMode::kDryRun); }},
    {nullptr, "--take-back", [](CommandOptions& o) { SetMode(o, RunMode::kTakeBack); }},
};

const Option* OptionOf(const BoundedString& word) {
  for (const Option& option : kOptions) {
    if (option.shortForm != nullptr && word == Text(option.shortForm)) return &option;
    if (word == Text(option.longForm)) return &option;
  }
  return nullptr;
}

}  // namespace

CommandOptions ReadCommandOptions(int argc, char** argv) {
  CommandOptions options;
  CommandWords words{argc, argv};
  BoundedString word;
  bool cut = false;
  while (NextCommandWord(words, word, cut)) {
    const Option* option = cut ? nullptr : OptionOf(word);
    // The word that ends the loop stays uncounted: -q A.PKT -n gives optionWords 1, and -n is left
    // among the packets.
    if (option == nullptr) break;
    option->apply(options);
    ++options.optionWords;
  }
  return options;
}

// `words` must be a fresh pass over the same arguments, since the count starts at the first word.
void SkipOptionWords(CommandWords& words, const CommandOptions& options) {
  BoundedString word;
  bool cut = false;
  for (int32_t i = 0; i < options.optionWords; ++i) NextCommandWord(words, word, cut);
}
