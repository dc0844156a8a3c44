#include "files/files.hpp"

#include <array>
#include <utility>

#include "base/utf8.hpp"

namespace qm {
std::filesystem::path path_from_utf8(std::string_view text) {
  // From char8_t, not char: a narrow string would be taken in the ANSI code page on Windows.
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string file_too_large_text(std::uint64_t max_bytes) {
  // The largest binary unit that states the limit exactly, so that 1 GiB does not read as
  // 1073741824 bytes.
  static constexpr std::array<std::pair<unsigned, const char*>, 6> UNITS = {{
      {60, " EiB"},
      {50, " PiB"},
      {40, " TiB"},
      {30, " GiB"},
      {20, " MiB"},
      {10, " KiB"},
  }};
  for (const auto& [shift, name] : UNITS) {
    const std::uint64_t unit = std::uint64_t{1} << shift;
    if (max_bytes >= unit && max_bytes % unit == 0) {
      return "file is larger than " + std::to_string(max_bytes >> shift) + name;
    }
  }
  return "file is larger than " + std::to_string(max_bytes) + (max_bytes == 1 ? " byte" : " bytes");
}

}  // namespace qm
