// The packet scanner: reads the packet in 512 KiB blocks and hands the tag
// of every AREA line that opens a message text to the new-area list.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

inline constexpr int32_t kScanBlockSize = 524288;

/// Scans the packet `packetName`: sets PacketSize and BlocksRead, calls
/// AddToNewAreaList for every area tag in file order, and logs three lines.
void ScanPacket(const BoundedString& packetName);

/// Finds the next area tag in the first `count` bytes of `block`, from
/// `position` on: a zero byte, "AREA:" and the bytes up to the next CR, of
/// which the first 255 are kept. On success stores the tag, moves `position`
/// to the second byte after the CR and returns true. Returns false when no
/// further AREA line ends within the block; a line cut by the block's end is
/// dropped. Never reads outside the block.
bool NextAreaTag(const unsigned char* block, int32_t count, int32_t& position, BoundedString& tag);
