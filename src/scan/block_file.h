// BlockFile: a file of raw bytes read in blocks; the packet is the one
// BlockFile of a run. Failures are recorded as pending codes.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

enum class BlockFileState : uint8_t { kUnbound, kClosed, kOpen };

struct BlockFile {
  BoundedString name;
  BlockFileState state = BlockFileState::kUnbound;
  int32_t handle = -1;
  int64_t bytesRead = 0;  // since the open; bounded by the largest 32-bit number
};

/// Binds `name` and sets the state to Closed; no system call.
void SetName(BlockFile& f, const BoundedString& name);

/// Opens the existing file for reading only (2 when missing, 5 when it may
/// not be read or is a directory); an open file is closed first. A FIFO is
/// read without waiting for data.
void OpenBlockFile(BlockFile& f);

/// The file's size in bytes; records 75 (kValueTooLarge) for a size beyond
/// the largest 32-bit number.
int32_t BlockFileSize(BlockFile& f);

/// Reads up to `count` bytes into `buffer`; returns the bytes read, 0 at the
/// end. A read that would take the file past 2147483647 bytes in all (a
/// device, or a file that grows while it is read) records 75
/// (kValueTooLarge) and returns 0, so that no input keeps the run going.
int32_t ReadBlock(BlockFile& f, unsigned char* buffer, int32_t count);

/// Closes the file; state Closed.
void CloseBlockFile(BlockFile& f);
