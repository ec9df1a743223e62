// Fuzz target for the setup record's reader: any bytes either read back as
// a record whose text, written again, is those very bytes, or are refused;
// and a record built from the input's bytes reads back as itself.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "setup/setup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SetupRecord record;
  if (ParseRecord(text, record)) {
    std::string again = RecordText(record);
    if (again != text) {
      fuzz::Fail("a record read back as another text: %s", fuzz::Shown(again.substr(0, 200)).c_str());
    }
  }

  // The input as a record's moved bytes and tags: written, it reads back.
  SetupRecord built;
  built.start = size > 0 ? static_cast<int32_t>(data[0]) - 100 : 0;
  built.end = built.start + 1;
  built.areaControl.regular = true;
  built.areaControl.size = static_cast<int64_t>(size);
  built.areaControl.cut = static_cast<int64_t>(size);
  built.areaControl.hasLastByte = size > 0;
  built.areaControl.lastByte = size > 0 ? data[size - 1] : 0;
  std::string tag;
  for (size_t i = 0; i < size && i < 255; ++i) {
    if (data[i] >= 33 && data[i] != 127) tag += static_cast<char>(data[i]);
  }
  if (!tag.empty()) AddEntryTag(built.tags, fuzz::Bounded(tag));
  if (size > 0) {
    built.moves[0].planned = true;
    built.moves[0].keep = 1;
    built.moves[0].after = text;
  }
  const std::string written = RecordText(built);
  SetupRecord read;
  if (!ParseRecord(written, read) || RecordText(read) != written || read.moves[0].after != built.moves[0].after) {
    fuzz::Fail("a record built from %zu bytes does not read back", size);
  }
  return 0;
}
