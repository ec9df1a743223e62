// Walking the lines of setup-file bytes held in memory, each without its
// line end (LF, or CR LF), the last one also when no line end follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Calls `take` with every line of `text` from the offset `from` on.
template <typename Take>
void ForEachLine(const std::string& text, size_t from, Take take) {
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    size_t length = end - from;
    if (length > 0 && text[from + length - 1] == '\r') --length;
    take(std::string_view(text.data() + from, length));
    from = end + 1;
  }
}
