// The clipboard as the frames see it, standing in for the system's: what was handed over last,
// and what a read gives. Attach it after the driver's first frame.
#pragma once

#include <optional>
#include <string>

#include "imgui_internal.h"

namespace qm::testing {

struct FakeClipboard {
  std::optional<std::string> contents;

  void attach() {
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    io.Platform_ClipboardUserData = this;
    io.Platform_SetClipboardTextFn = [](ImGuiContext* ctx, const char* text) {
      self(ctx).contents = text;
    };
    io.Platform_GetClipboardTextFn = [](ImGuiContext* ctx) -> const char* {
      const auto& held = self(ctx).contents;
      return held ? held->c_str() : nullptr;
    };
  }
  static FakeClipboard& self(ImGuiContext* ctx) {
    return *static_cast<FakeClipboard*>(ctx->PlatformIO.Platform_ClipboardUserData);
  }
};

}  // namespace qm::testing
