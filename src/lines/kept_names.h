// The names of the files the program keeps in the node directory, which it
// opens only as regular files with one link, never through a symbolic link:
// a link there could turn a write onto any file, and a FIFO or device could
// hold the run.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "text/bounded_string.h"

/// True when `path` names one of the kept files in the node directory.
bool IsKeptFile(const BoundedString& path);

/// The name of the kept file number `index` (from 0), such as
/// "START.NUMBER"; nullptr past the last one.
const char* KeptFileName(int32_t index);

/// The reason the detail line gives for a kept file refused as `fault`
/// (nullptr for kNone).
const char* KeptFileRefusal(platform::KeptFileFault fault);
