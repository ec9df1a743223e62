// The options of the command line: the words in front of the packets that
// name one, each in a table with what it sets, so that an option more is a
// row more.
#pragma once

#include <cstdint>

#include "run/command_words.h"
#include "text/bounded_string.h"

// What a run is asked to do.
enum class RunMode : uint8_t {
  kRun,     // scan the packets and write the setup
  kCheck,   // --check: read the control file and the node, write nothing
  kDryRun,  // --dry-run, -n: a run up to its first entry, the entries shown
  kTakeBack,  // --take-back: settle a stopped run's record and write nothing else
};

struct CommandOptions {
  RunMode mode = RunMode::kRun;
  bool quiet = false;        // -q, --quiet: no console text
  int32_t optionWords = 0;   // the words in front of the packets that are options
  bool modeGivenTwice = false;  // two options that each name a mode
};

/// Reads the options from the front of the command line: every word that
/// is one of the table's options, up to the first that is not, which is
/// the first packet (so a packet named like an option is given as ./-X).
/// --help and --version are no options of this table: they are answered
/// only as the one word of the command line.
CommandOptions ReadCommandOptions(int argc, char** argv);

/// Moves `words` past the option words, to the first packet.
void SkipOptionWords(CommandWords& words, const CommandOptions& options);
