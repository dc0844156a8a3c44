// The display's scale as an X11 desktop states it (the resource string, GDK_SCALE and
// GDK_DPI_SCALE), and the main window's sizes worked out in logical pixels at that scale.
#include "platform/display_scale.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qm {
namespace {

TEST(DisplayScale, XftDpiIsReadFromTheResourceString) {
  const struct {
    const char* resources;
    std::optional<float> dpi;
  } cases[] = {
      {"", std::nullopt},
      {"Xft.dpi:\t144\n", 144.0f},
      // As xrdb writes it: sorted, among the other Xft settings and those of other programs.
      {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\nXTerm*faceName:\tMono\n", 120.0f},
      {"Xft.dpi: 144.5", 144.5f},
      {"  Xft.dpi  :   192  \n", 192.0f},
      {"Xft.dpi:\t168\r\n", 168.0f},
      {"Xft.dpi:192dpi\n", 192.0f},  // a number followed by more, as Xft's strtod reads it
      // Not a setting of it.
      {"! Xft.dpi: 144\n", std::nullopt},
      {"xft.dpi: 144\n", std::nullopt},
      {"Xft.dpiscale: 2\n", std::nullopt},
      {"Foo.Xft.dpi: 144\n", std::nullopt},
      {"Xft.dpi 144\n", std::nullopt},
      // Not a usable value.
      {"Xft.dpi: high\n", std::nullopt},
      {"Xft.dpi:\n", std::nullopt},
      {"Xft.dpi: 0\n", std::nullopt},
      {"Xft.dpi: -96\n", std::nullopt},
      {"Xft.dpi: nan\n", std::nullopt},
      // The most specific entry wins wherever it stands; among equals, the last.
      {"*dpi: 120\nXft.dpi: 144\n", 144.0f},
      {"Xft.dpi: 144\n*dpi: 120\n", 144.0f},
      {"*dpi: 192\nXft*dpi: 120\n?.dpi: 168\n", 120.0f},
      {"*.dpi: 192\n?.dpi: 168\n", 168.0f},
      {"*dpi: 192\n", 192.0f},
      {"Xft.dpi: 120\nXft.dpi: 144\n", 144.0f},
      {"Xft.dpi: 144\nXft.dpi: bad\n", 144.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(xft_dpi(c.resources), c.dpi);
  }
}

TEST(DisplayScale, X11ScaleCombinesXftDpiWithGdkScaleAndGdkDpiScale) {
  const auto none = std::nullopt;
  const struct {
    std::optional<std::string_view> resources;
    std::optional<std::string_view> gdk_scale;
    std::optional<std::string_view> gdk_dpi_scale;
    float scale;
  } cases[] = {
      {none, none, none, 1.0f},
      {"XTerm*faceName: Mono\n", none, none, 1.0f},
      {"Xft.dpi: 96\n", none, none, 1.0f},
      {"Xft.dpi: 120\n", none, none, 1.25f},
      {"Xft.dpi: 144\n", none, none, 1.5f},
      {"Xft.dpi: 192\n", none, none, 2.0f},
      {"Xft.dpi: 72\n", none, none, 0.75f},
      {"Xft.dpi: bad\n", none, none, 1.0f},
      {none, "2", none, 2.0f},
      {none, "1.5", none, 1.0f},  // GTK takes the whole number only
      {none, "0", none, 1.0f},
      {none, "-2", none, 1.0f},
      {none, "two", none, 1.0f},
      {none, "", none, 1.0f},
      {none, none, "1.25", 1.25f},
      {none, none, "0", 1.0f},
      {none, none, "big", 1.0f},
      {"Xft.dpi: 144\n", none, "1.25", 1.875f},
      // Plasma at 200 %: the whole scale in Xft.dpi, and GTK's window scale undone for text.
      {"Xft.dpi: 192\n", "2", "0.5", 2.0f},
      // Kept within reason.
      {"Xft.dpi: 9600\n", none, none, MAX_DISPLAY_SCALE},
      {"Xft.dpi: 24\n", none, none, MIN_DISPLAY_SCALE},
      {"Xft.dpi: 192\n", "4", none, MAX_DISPLAY_SCALE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "resources " << c.resources.value_or("(unset)")
                                      << ", GDK_SCALE " << c.gdk_scale.value_or("(unset)")
                                      << ", GDK_DPI_SCALE " << c.gdk_dpi_scale.value_or("(unset)"));
    EXPECT_FLOAT_EQ(x11_display_scale({c.resources, c.gdk_scale, c.gdk_dpi_scale}), c.scale);
  }
}

// 70 % of the screen's logical size, at least 800 x 600 logical but never more than the screen,
// in the display's pixels.
TEST(DisplayScale, WindowSizesAreWorkedOutInLogicalPixels) {
  const PixelSize minimum{800, 600};
  const struct {
    PixelSize screen;
    float scale;
    PixelSize initial;
    PixelSize least;
  } cases[] = {
      {{1920, 1080}, 1.0f, {1344, 756}, {800, 600}},
      {{1920, 1080}, 1.25f, {1344, 756}, {1000, 750}},  // 1536 x 864 logical: 1075.2 x 604.8
      {{1920, 1080}, 1.5f, {1344, 900}, {1200, 900}},   // 1280 x 720 logical: 896 x 504 -> 600
      // 960 x 540 logical cannot hold the minimum's height.
      {{1920, 1080}, 2.0f, {1600, 1080}, {1600, 1080}},
      {{1366, 768}, 1.0f, {956, 600}, {800, 600}},
      {{1366, 768}, 1.25f, {1000, 750}, {1000, 750}},
      {{1366, 768}, 1.5f, {1200, 768}, {1200, 768}},  // 910.7 x 512 logical
      {{1366, 768}, 2.0f, {1366, 768}, {1366, 768}},  // 683 x 384 logical: the whole screen
      {{1280, 720}, 1.0f, {896, 600}, {800, 600}},
      {{800, 480}, 1.0f, {800, 480}, {800, 480}},
      {{3840, 2160}, 2.0f, {2688, 1512}, {1600, 1200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.screen.width << " x " << c.screen.height << " at " << c.scale);
    const WindowSizes sizes = window_sizes(c.screen, c.scale, 0.7f, minimum);
    EXPECT_EQ(sizes.initial, c.initial)
        << "initial " << sizes.initial.width << " x " << sizes.initial.height;
    EXPECT_EQ(sizes.minimum, c.least)
        << "minimum " << sizes.minimum.width << " x " << sizes.minimum.height;
  }
}

// Moved to a display of another scale, the window keeps its logical size: as large on the new
// display as it looked on the old one, within the new minimum and the new screen.
TEST(DisplayScale, AMoveToAnotherScaleKeepsTheLogicalSize) {
  const struct {
    const char* name;
    PixelSize current;
    float from;
    float to;
    PixelSize minimum;
    PixelSize screen;
    PixelSize resized;
  } cases[] = {
      {"100 % to 150 %", {1344, 756}, 1.0f, 1.5f, {1200, 900}, {2880, 1620}, {2016, 1134}},
      {"150 % back to 100 %", {1344, 900}, 1.5f, 1.0f, {800, 600}, {1920, 1080}, {896, 600}},
      {"125 % to 175 %", {1001, 751}, 1.25f, 1.75f, {1400, 1050}, {3840, 2160}, {1401, 1051}},
      {"grows with the scale", {900, 700}, 1.0f, 1.25f, {1000, 750}, {1920, 1080}, {1125, 875}},
      {"held to the new minimum", {800, 600}, 2.0f, 1.0f, {800, 600}, {1920, 1080}, {800, 600}},
      {"up to the screen", {1800, 1000}, 1.0f, 2.0f, {1600, 1080}, {1920, 1080}, {1920, 1080}},
      {"minimum past the screen", {700, 500}, 1.0f, 1.0f, {800, 600}, {640, 480}, {640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelSize resized = rescaled_window_size(c.current, c.from, c.to, c.minimum, c.screen);
    EXPECT_EQ(resized, c.resized) << resized.width << " x " << resized.height;
  }
}

}  // namespace
}  // namespace qm
