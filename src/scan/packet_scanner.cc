// The packet scan: one heap buffer per scan, each block searched on its own
// for the zero byte and "AREA:" that open an echomail message text.
#include "scan/packet_scanner.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/run_codes.h"
#include "scan/block_file.h"
#include "scan/new_area_list.h"
#include "scan/run_statistics.h"
#include "text/activity_log.h"
#include "text/failure_exit.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

constexpr unsigned char kAreaPattern[6] = {0, 'A', 'R', 'E', 'A', ':'};
constexpr int32_t kPatternLength = 6;

}  // namespace

bool NextAreaTag(const unsigned char* block, int32_t count, int32_t& position, BoundedString& tag) {
  int32_t p = position;
  while (p >= 0 && p + kPatternLength <= count) {
    // Only a zero byte can start the pattern, so the search jumps from one to the next.
    const void* zero =
        std::memchr(block + p, 0, static_cast<size_t>(count - kPatternLength - p + 1));
    if (zero == nullptr) break;
    p = static_cast<int32_t>(static_cast<const unsigned char*>(zero) - block);
    if (std::memcmp(block + p + 1, kAreaPattern + 1, kPatternLength - 1) != 0) {
      ++p;
      continue;
    }
    int32_t start = p + kPatternLength;
    const void* cr =
        std::memchr(block + start, kCarriageReturn, static_cast<size_t>(count - start));
    // No CR in this block: the line is cut by the block's end, and a cut tag
    // would name a wrong area, so it is dropped and the block is done.
    if (cr == nullptr) break;
    int32_t q = static_cast<int32_t>(static_cast<const unsigned char*>(cr) - block);
    // Bytes after the 255th are not stored; the search for the CR went on over them.
    tag = TextOfBytes(block + start, q - start);
    // The scan goes on at the second byte after the CR.
    position = q + 2;
    return true;
  }
  position = count;
  return false;
}

void ScanPacket(const BoundedString& packetName) {
  BlockFile packet;
  SetName(packet, packetName);
  OpenBlockFile(packet);
  IoCheck();
  RunStatistics.PacketSize = BlockFileSize(packet);
  IoCheck();
  unsigned char* buffer = platform::AllocateBlock(kScanBlockSize);
  if (buffer == nullptr) RunError(codes::kHeapOverflow);
  LogStep(" Processing file: ", packetName);
  LogStep(" File size      : ", IntToStr(RunStatistics.PacketSize));
  OpenNewAreaList();
  for (;;) {
    int32_t n = ReadBlock(packet, buffer, kScanBlockSize);
    IoCheck();
    if (n == 0) break;
    int32_t position = 0;
    BoundedString tag;
    while (NextAreaTag(buffer, n, position, tag)) AddToNewAreaList(tag);
    RunStatistics.BlocksRead = AddWrapping(RunStatistics.BlocksRead, 1);
  }
  CloseNewAreaList();
  CloseBlockFile(packet);
  IoCheck();
  if (!platform::ReleaseBlock(buffer)) RunError(codes::kInvalidPointer);
  LogStep(" Block read     : ", IntToStr(RunStatistics.BlocksRead));
}
