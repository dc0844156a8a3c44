// What reading a whole file shares between the systems, for files_posix.cpp and
// files_windows.cpp; not for use outside the files module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "files/files.hpp"

namespace qm::files_detail {

// The contents of an open regular file whose size is `size`, read with `read_some(buffer, count)`,
// which returns how many bytes it put at `buffer` (0 at the end) or the error's text. At most
// `max_bytes` of them, as read_whole_file promises: a size over the limit is refused before any
// memory is set aside, and a file that grows past it once it has given one byte more.
template <class ReadSome>
std::expected<std::string, std::string> read_to_limit(std::uint64_t size, std::uint64_t max_bytes,
                                                      ReadSome read_some) {
  const std::uint64_t limit = std::min<std::uint64_t>(max_bytes, std::string().max_size() - 1);
  const auto too_large = [&] { return std::unexpected(file_too_large_text(limit)); };
  if (size > limit) return too_large();
  // One byte more than the size, so that the read that sees the end needs no growth. The file can
  // still grow, and the buffer with it, but never to more than one byte past the limit.
  std::string bytes(size + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) return too_large();
      bytes.resize(std::min<std::uint64_t>(limit + 1, std::uint64_t{2} * used));
    }
    const std::expected<std::size_t, std::string> count =
        read_some(bytes.data() + used, bytes.size() - used);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    used += *count;
  }
  bytes.resize(used);
  return bytes;
}

// The system's part of read_whole_file, which turns what it throws into errors: the checks, the
// opening and the reading.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes);

}  // namespace qm::files_detail
