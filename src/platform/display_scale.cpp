/*
 * Works out the desktop's display scale and the window sizes that follow from it. On X11 it reads
 * the RESOURCE_MANAGER string through libX11 loaded at run time, takes the most specific Xft.dpi
 * entry and multiplies in GDK_SCALE and GDK_DPI_SCALE. On Windows it takes SDL's horizontal DPI
 * over 96, and any other driver gets 1. Both measured paths are clamped to the scale range, and
 * window_sizes and rescaled_window_size turn logical sizes into display pixels for a given scale.
 */
#include "platform/display_scale.hpp"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qm {
namespace {

std::string_view trim_start(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  // Also drops a trailing '\r', so a line ending in CRLF still matches a resource name exactly.
  const std::size_t end = text.find_last_not_of(" \t\r");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The number at the start of `text`, after blanks, as strtod and atol take one: what follows
// it does not matter. Parsed without the locale, which GTK may have changed by now.
template <class Number>
std::optional<Number> leading_number(std::string_view text) {
  text = trim_start(text);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number that from_chars cannot fit in `Number` sets an error, so it gives nothing rather than
  // a clamped value.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<float> positive(std::optional<float> value) {
  // NaN, infinities, zero and negatives all give nothing, so callers treat them as if unset.
  if (!value || !std::isfinite(*value) || *value <= 0.0f) return std::nullopt;
  return value;
}

// How closely a resource name matches the full name Xft.dpi: 0 not at all. Xlib prefers a
// component named over one matched by "?" over one skipped by "*", and a tight binding (".")
// over a loose one ("*").
int xft_dpi_match(std::string_view name) {
  if (name == "Xft.dpi") return 4;
  if (name == "Xft*dpi") return 3;
  if (name == "?.dpi") return 2;
  if (name == "*dpi" || name == "*.dpi") return 1;
  return 0;
}

// The X server's RESOURCE_MANAGER string as a fresh connection reads it, through the libX11 that
// SDL's X11 driver has loaded already: the program itself does not link it.
std::optional<std::string> x11_resources() {
  using OpenDisplay = void* (*)(const char*);
  using ResourceString = char* (*)(void*);
  using CloseDisplay = int (*)(void*);
  void* library = SDL_LoadObject("libX11.so.6");
  if (library == nullptr) return std::nullopt;
  const auto open = reinterpret_cast<OpenDisplay>(SDL_LoadFunction(library, "XOpenDisplay"));
  const auto resources =
      reinterpret_cast<ResourceString>(SDL_LoadFunction(library, "XResourceManagerString"));
  const auto close = reinterpret_cast<CloseDisplay>(SDL_LoadFunction(library, "XCloseDisplay"));
  std::optional<std::string> text;
  // If any of the three symbols is missing, or no display opens, the result is nothing and the
  // scale falls back to 1.
  if (open && resources && close) {
    if (void* display = open(nullptr)) {
      // The resource string belongs to the display, so it is copied into `text` before the display
      // is closed.
      if (const char* held = resources(display)) text = held;
      close(display);
    }
  }
  SDL_UnloadObject(library);
  return text;
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

float kept_in_range(float scale) { return std::clamp(scale, MIN_DISPLAY_SCALE, MAX_DISPLAY_SCALE); }

}  // namespace

std::optional<float> xft_dpi(std::string_view resources) {
  std::optional<float> found;
  int best = 0;
  while (!resources.empty()) {
    // The last line has no '\n', so find gives npos and min turns it into the text's size; the
    // remove_prefix below is bounded the same way.
    const std::size_t end = std::min(resources.find('\n'), resources.size());
    const std::string_view line = trim_start(resources.substr(0, end));
    resources.remove_prefix(std::min(end + 1, resources.size()));
    if (line.starts_with('!')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const int match = xft_dpi_match(trim(line.substr(0, colon)));
    // An equal match replaces the one found, so the last of equals wins. With "Xft.dpi: 144" then
    // "*dpi: 96", the second entry scores 1, below 4, and 144 stays.
    if (match == 0 || match < best) continue;
    // An entry whose value is not a positive number leaves `best` as it was, so a weaker valid
    // entry after it still counts.
    if (const auto dpi = positive(leading_number<float>(line.substr(colon + 1)))) {
      found = dpi;
      best = match;
    }
  }
  return found;
}

float x11_display_scale(const X11ScaleSettings& settings) {
  float scale = 1.0f;
  if (settings.resources)
    if (const auto dpi = xft_dpi(*settings.resources)) scale = *dpi / STANDARD_DPI;
  if (settings.gdk_scale)
    if (const auto whole = leading_number<int>(*settings.gdk_scale); whole && *whole > 0)
      scale *= static_cast<float>(*whole);
  if (settings.gdk_dpi_scale)
    if (const auto factor = positive(leading_number<float>(*settings.gdk_dpi_scale)))
      scale *= *factor;
  return kept_in_range(scale);
}

float find_display_scale(int display_index) {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  if (name == "x11") {
    const std::optional<std::string> resources = x11_resources();
    return x11_display_scale({
        .resources = resources ? std::optional<std::string_view>(*resources) : std::nullopt,
        .gdk_scale = environment("GDK_SCALE"),
        .gdk_dpi_scale = environment("GDK_DPI_SCALE"),
    });
  }
  if (name == "windows") {
    float diagonal = 0.0f;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    // Only when SDL reports the DPI and the horizontal value is positive; otherwise the result
    // falls through to 1.
    if (SDL_GetDisplayDPI(display_index, &diagonal, &horizontal, &vertical) == 0 &&
        horizontal > 0.0f)
      return kept_in_range(horizontal / STANDARD_DPI);
  }
  return 1.0f;
}

WindowSizes window_sizes(PixelSize screen, float scale, float screen_fraction, PixelSize minimum) {
  const auto to_display = [scale](float logical) {
    return static_cast<int>(std::lround(logical * scale));
  };
  // For a screen of 2880×1620 at 1.5, the logical screen is 1920×1080. A fraction of 0.75 gives
  // 1440×810, which is 2160×1215 display pixels.
  const float screen_width = static_cast<float>(screen.width) / scale;
  const float screen_height = static_cast<float>(screen.height) / scale;
  const float min_width = std::min(static_cast<float>(minimum.width), screen_width);
  const float min_height = std::min(static_cast<float>(minimum.height), screen_height);
  return WindowSizes{
      .initial = {to_display(std::max(screen_width * screen_fraction, min_width)),
                  to_display(std::max(screen_height * screen_fraction, min_height))},
      .minimum = {to_display(min_width), to_display(min_height)},
  };
}

PixelSize rescaled_window_size(PixelSize current, float from, float to, PixelSize minimum,
                               PixelSize screen) {
  const auto rescaled = [from, to](int pixels, int least, int most) {
    // For example, 1200 pixels moved from scale 1 to 2 become 2400, then are clamped.
    const long size = std::lround(static_cast<double>(pixels) * static_cast<double>(to / from));
    // std::min keeps the lower bound at or below the upper one, as std::clamp requires, so a
    // minimum larger than the screen gives way to the screen.
    return static_cast<int>(std::clamp<long>(size, std::min(least, most), most));
  };
  return {rescaled(current.width, minimum.width, screen.width),
          rescaled(current.height, minimum.height, screen.height)};
}

}  // namespace qm
