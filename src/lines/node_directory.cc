// The node directory and the program's own directory, over the platform's
// process and file services.
#include "lines/node_directory.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "stop/char_output.h"

namespace {

bool gProgramDirectoryCut = false;

}  // namespace

BoundedString ProgramDirectory() {
  static bool known = false;
  static BoundedString directory;
  if (!known) {
    char path[4096];
    int32_t length = platform::ProgramFilePath(path, sizeof path);
    // The directory part is taken from the whole path before the cut at 255
    // characters: cutting first would leave an ancestor directory, and the
    // run would use that directory's control file and counter.
    while (length > 0 && !platform::IsPathSeparator(static_cast<unsigned char>(path[length - 1]))) --length;
    directory = TextOfBytes(reinterpret_cast<unsigned char*>(path), length);
    gProgramDirectoryCut = length > kStringCapacity;
    known = true;
  }
  return directory;
}

bool ProgramDirectoryIsWhole() {
  ProgramDirectory();
  return !gProgramDirectoryCut;
}

namespace {

// The longest file name the program joins to the node directory:
// START.NUMBER.NEW and QUORVIEL.JNL.NEW.
constexpr int32_t kLongestNodeFileName = 16;

struct NodeDirectoryFacts {
  bool known = false;
  bool named = false;
  bool usable = true;
  BoundedString directory;
};

const NodeDirectoryFacts& NodeDirectoryOnce() {
  static NodeDirectoryFacts node;
  if (node.known) return node;
  node.known = true;
  char value[4096];
  int32_t length = platform::EnvironmentValue("QUORVIEL_DIR", value, sizeof value);
  if (length <= 0) {
    node.directory = ProgramDirectory();
    node.usable = ProgramDirectoryIsWhole() &&
                  node.directory.length + kLongestNodeFileName <= kStringCapacity;
    return node;
  }
  node.named = true;
  bool ended = platform::IsPathSeparator(static_cast<unsigned char>(value[length - 1]));
  int32_t total = length + (ended ? 0 : 1);
  // A directory whose files' names would be cut at 255 characters cannot
  // be used: a cut name could be another file.
  node.usable = total + kLongestNodeFileName <= kStringCapacity;
  node.directory = TextOfBytes(reinterpret_cast<unsigned char*>(value), length);
  // The separator added is the one the system's own paths use, which the
  // program's directory ends with.
  BoundedString own = ProgramDirectory();
  BoundedString separator = own.length > 0 ? Substring(own, own.length, 1) : Text("/");
  if (!ended) node.directory = node.directory + separator;
  return node;
}

}  // namespace

BoundedString NodeDirectory() { return NodeDirectoryOnce().directory; }

int32_t NodeFileInFull(const char* fileName, char* out, int32_t capacity) {
  static char path[4096 + 64];
  constexpr int32_t kRoom = 4096;
  int32_t length = platform::EnvironmentValue("QUORVIEL_DIR", path, kRoom);
  if (length <= 0) {
    length = platform::ProgramFilePath(path, kRoom);
    while (length > 0 && !platform::IsPathSeparator(static_cast<unsigned char>(path[length - 1]))) --length;
  } else if (!platform::IsPathSeparator(static_cast<unsigned char>(path[length - 1]))) {
    BoundedString own = ProgramDirectory();
    path[length++] = own.length > 0 ? static_cast<char>(own.chars[own.length - 1]) : '/';
  }
  length = PutText(path, length, static_cast<int32_t>(sizeof path) - 1, fileName);
  path[length] = '\0';
  return platform::FullPathOf(path, out, capacity);
}

bool NodeDirectoryIsNamed() { return NodeDirectoryOnce().named; }

bool NodeDirectoryIsUsable() { return NodeDirectoryOnce().usable; }
