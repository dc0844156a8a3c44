// The desktop's display scale: how many of the display's pixels make one logical pixel, the unit
// every size of the program is written in (1 at 96 dpi, 1.5 at 144). The window works in the
// display's pixels throughout, as SDL does on X11 and with per-monitor DPI awareness on Windows:
// pointer positions, the input method's rectangle and the toolkit's coordinates are all in them,
// and the program's sizes are multiplied by the scale on their way in.
#pragma once

#include <optional>
#include <string_view>

namespace qm {

inline constexpr float STANDARD_DPI = 96.0f;
// The scale is kept within these, whatever the desktop says.
inline constexpr float MIN_DISPLAY_SCALE = 0.5f;
inline constexpr float MAX_DISPLAY_SCALE = 4.0f;

// The value of Xft.dpi in an X resource string (the root window's RESOURCE_MANAGER property, as
// xrdb and the desktops write it), when it is a positive number. Of the entries that name it,
// the most specific wins, as in Xlib's lookup: "Xft.dpi", "Xft*dpi", "?.dpi", then "*dpi"; among
// equals, the last. Comment lines ("!") are skipped.
std::optional<float> xft_dpi(std::string_view resources);

// What an X11 desktop tells a program about its scale. Absent values are unset.
struct X11ScaleSettings {
  std::optional<std::string_view> resources;      // the RESOURCE_MANAGER string
  std::optional<std::string_view> gdk_scale;      // $GDK_SCALE
  std::optional<std::string_view> gdk_dpi_scale;  // $GDK_DPI_SCALE
};

// The scale those settings ask for: Xft.dpi / 96, times GDK_SCALE (read as GTK reads it, as a
// whole number) and times GDK_DPI_SCALE. A value that is unset or not a usable positive number
// counts as 1, so a desktop that says nothing gets 1. The desktops combine them this way: GNOME
// and Plasma put the whole scale into Xft.dpi; Plasma at 200 % also sets GDK_SCALE=2 with
// GDK_DPI_SCALE=0.5, which cancel out. Kept within [MIN_DISPLAY_SCALE, MAX_DISPLAY_SCALE].
float x11_display_scale(const X11ScaleSettings& settings);

// The scale of display `display_index` as the system gives it now; 1 where it cannot tell.
// Call with SDL's video subsystem running. On X11 the scale is the desktop's (above): SDL's own
// display DPI there is the monitor's physical density, which says nothing about the scale the
// user chose. On Windows it is the display's effective DPI over 96, which SDL reports for a
// program that is aware of per-monitor DPI.
float find_display_scale(int display_index);

struct PixelSize {
  int width = 0;
  int height = 0;

  bool operator==(const PixelSize&) const = default;
};

struct WindowSizes {
  PixelSize initial;
  PixelSize minimum;

  bool operator==(const WindowSizes&) const = default;
};

// The main window's initial and minimum inner sizes in the display's pixels, for a screen of
// `screen` display pixels at `scale`. Both are worked out in logical pixels: the initial size is
// `screen_fraction` of the screen's logical size, at least `minimum` (logical pixels); neither is
// larger than the screen, so a minimum that the screen cannot hold at this scale gives way to the
// screen's size.
WindowSizes window_sizes(PixelSize screen, float scale, float screen_fraction, PixelSize minimum);

// The window's inner size, `current` display pixels at scale `from`, after it moved to a display
// of scale `to` (`screen` display pixels, where the window's minimum is now `minimum`): the same
// logical size, so it looks as large there as it did before, at least the minimum and no larger
// than the screen.
PixelSize rescaled_window_size(PixelSize current, float from, float to, PixelSize minimum,
                               PixelSize screen);

}  // namespace qm
