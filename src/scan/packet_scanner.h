// The packet scanner: reads the packet in 512 KiB blocks and hands the tag
// of every AREA line that opens a message text to the new-area list, also
// of a line that a block boundary splits.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

inline constexpr int32_t kScanBlockSize = 524288;

/// Scans the packet `packetName`: calls AddToNewAreaList for every area tag
/// in file order, adds its size to PacketSize and its blocks to BlocksRead,
/// and logs three lines. The first packet of a run opens the new-area list
/// and takes the scan buffer; both stay for the packets after it, so that
/// one run scans any number of packets into one list. A failing file
/// operation ends the run; the lines added so far stay in the list.
void ScanPacket(const BoundedString& packetName);

/// Closes the new-area list and releases the scan buffer that ScanPacket
/// kept; does nothing when no packet was scanned.
void EndScan();

// What a block's end leaves unfinished for the next block: part of the area
// pattern, a tag whose CR is still to come, or the byte after a tag's CR,
// which the scan does not test. Empty at the packet's start; whatever it
// holds at the packet's end is dropped, as a line cut by the end is.
struct AreaScanCarry {
  int32_t matched = 0;   // bytes of the area pattern matched at the block's end, 0 to 5
  bool inTag = false;    // the pattern is complete and its tag runs on
  BoundedString tag;     // the bytes of that tag so far, the first 255; kept once found
  int32_t skip = 0;      // bytes at the next block's start that are not tested
};

/// Finds the next area tag in the first `count` bytes of `block`, from
/// `position` on: a zero byte, "AREA:" and the bytes up to the next CR, of
/// which the first 255 are kept; the scan goes on at the second byte after
/// the CR. The packet is read block by block: this finishes first what
/// `carry` holds from the previous block, and leaves in it what this block
/// leaves unfinished, so that the tags found over all blocks are exactly
/// those of a scan of the whole packet as one block; a line cut by the
/// packet's end is dropped with the carry. On success `position`
/// lies within the block (a skip past its end goes into `carry`); on false
/// it is `count`. Never reads outside the block. The tag's stored bytes are
/// given where they stand, in the block or in `carry`, as `chars` and
/// `length` (0 to 255): they stay valid until the block or `carry` is next
/// changed. No copy is made.
bool NextAreaTagBytes(const unsigned char* block, int32_t count, int32_t& position,
                      AreaScanCarry& carry, const unsigned char*& chars, int32_t& length);
