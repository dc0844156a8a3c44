// Build configuration of Dear ImGui for Quillmere, included by imgui.h through IMGUI_USER_CONFIG.
#pragma once

// Characters beyond the Basic Multilingual Plane (𠮟, emoji) survive editing and render.
#define IMGUI_USE_WCHAR32

// Item hooks through which the project's headless test driver finds widgets. They cost one
// branch per item while no driver is attached.
#define IMGUI_ENABLE_TEST_ENGINE

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS

// Arithmetic on ImVec2 for the program's own widgets.
#define IMGUI_DEFINE_MATH_OPERATORS

// Test and CI builds keep the toolkit's own checks whatever NDEBUG says, so a misuse such as a
// missing End() fails the tests instead of passing silently; release builds leave them out.
#ifdef QM_TOOLKIT_ASSERTS
void qm_toolkit_assert_failed(const char* expression, const char* file, int line);
#define IM_ASSERT(_EXPR) \
  ((_EXPR) ? static_cast<void>(0) : qm_toolkit_assert_failed(#_EXPR, __FILE__, __LINE__))
#endif
