// Every input must end in settings or nothing, never in a crash, a hang or an exception (the
// sanitizers and libFuzzer catch those). Accepted settings must come back unchanged, to the bit,
// after writing and reading them again; the one exception is an infinite size (a number beyond
// the float range), which is written as null and so reads back as nothing, never as another
// value. NaN has no JSON form, so the reader can never give it. The input's first four bytes also
// serve as a float in memory, which the writer must write so that it reads back exactly.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/settings.hpp"

namespace {

bool same(const qm::AppSettings& a, const qm::AppSettings& b) {
  return std::bit_cast<std::uint32_t>(a.font_size) == std::bit_cast<std::uint32_t>(b.font_size) &&
         a.font_choice == b.font_choice;
}

void check_round_trip(const qm::AppSettings& settings) {
  const auto again = qm::parse_settings(qm::write_settings(settings));
  if (std::isnan(settings.font_size)) std::abort();
  if (std::isinf(settings.font_size) ? again.has_value() : !again || !same(*again, settings)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto settings = qm::parse_settings(bytes)) check_round_trip(*settings);

  if (size >= sizeof(float)) {
    float font_size = 0.0f;
    std::memcpy(&font_size, data, sizeof font_size);
    if (std::isfinite(font_size)) check_round_trip({font_size, qm::FontChoice::Meiryo});
  }
  return 0;
}
