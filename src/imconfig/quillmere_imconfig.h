// Build configuration of Dear ImGui for Quillmere, included by imgui.h through IMGUI_USER_CONFIG.
#pragma once

// Characters beyond the Basic Multilingual Plane (𠮟, emoji) survive editing and render.
#define IMGUI_USE_WCHAR32

// Item hooks through which the project's headless test driver finds widgets. They cost one
// branch per item while no driver is attached.
#define IMGUI_ENABLE_TEST_ENGINE

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
