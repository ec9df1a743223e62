// The temporary directory, file and failure helpers of the fuzz targets.
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/common_interface_defs.h>

namespace fuzz {
namespace {

// Path of the scratch directory with its trailing '/'; empty until PrivateDirectory creates it and
// again once removal begins, so emptiness means there is nothing to delete.
std::string gPrivateDirectory;

// Recurses through EmptyDirectory. lstat keeps a symbolic link from being followed: the link
// itself is unlinked and its target stays.
void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // A directory left without owner permissions could not be listed or emptied.
    chmod(path.c_str(), 0700);
    EmptyDirectory(path + "/");
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void RemovePrivateDirectory() {
  if (gPrivateDirectory.empty()) return;
  std::string directory = gPrivateDirectory;
  // Cleared before the removal, so a second call, from the exit handler or the death callback,
  // returns at once.
  gPrivateDirectory.clear();
  directory.pop_back();
  RemoveTree(directory);
}

bool IsKept(const char* name, const char* keep) {
  // Steps from name to name until an empty one, so a list of several needs a NUL after its last
  // name besides the literal's own: "A\0B\0" keeps A and B.
  for (const char* k = keep; *k != '\0'; k += std::strlen(k) + 1) {
    if (std::strcmp(name, k) == 0) return true;
  }
  return false;
}

}  // namespace

void Fail(const char* format, ...) {
  std::fputs("fuzz check failed: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // The input reproduces the failure; the directory would only be left over.
  RemovePrivateDirectory();
  // abort runs no atexit handlers, hence the explicit removal before it.
  std::abort();
}

std::string Shown(const std::string& bytes) {
  std::string out = "\"";
  size_t shown = 0;
  // Unsigned, so that byte 0x80 prints as \x80 and not sign-extended.
  for (unsigned char c : bytes) {
    if (++shown > 400) {
      out += "...";
      break;
    }
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += "\" (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

const std::string& PrivateDirectory() {
  if (gPrivateDirectory.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorviel-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
      Fail("cannot create a directory from %s", pattern.c_str());
    gPrivateDirectory = pattern + "/";
    std::atexit(RemovePrivateDirectory);
    __sanitizer_set_death_callback(RemovePrivateDirectory);
  }
  return gPrivateDirectory;
}

// The keep list holds for the top level only, as RemoveTree calls back without one. A directory
// that cannot be opened is left alone.
void EmptyDirectory(const std::string& directory, const char* keep) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return;
  while (struct dirent* entry = readdir(stream)) {
    // Following ".." would delete the parent's contents.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (IsKept(entry->d_name, keep)) continue;
    RemoveTree(directory + entry->d_name);
  }
  closedir(stream);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot create %s", path.c_str());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Fail("cannot write %s", path.c_str());
  }
  // Buffered bytes may reach the file only here, so a write error can first show at the close.
  if (std::fclose(f) != 0) Fail("cannot close %s", path.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  std::fclose(f);
  return true;
}

std::string Str(const BoundedString& s) {
  // Checked first because a negative length would become a huge size_t.
  if (s.length < 0 || s.length > kStringCapacity) Fail("a BoundedString holds length %d", s.length);
  return std::string(reinterpret_cast<const char*>(s.chars), static_cast<size_t>(s.length));
}

BoundedString Bounded(const std::string& bytes) {
  return TextOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int32_t>(bytes.size() > 255 ? 255 : bytes.size()));
}

uint8_t InputReader::Byte() {
  if (size_ == 0) return 0;
  uint8_t b = *data_++;
  --size_;
  return b;
}

std::string InputReader::Bytes(size_t count) {
  // Clamped first, so data_ never passes the end of the input.
  if (count > size_) count = size_;
  std::string out(reinterpret_cast<const char*>(data_), count);
  data_ += count;
  size_ -= count;
  return out;
}

}  // namespace fuzz
