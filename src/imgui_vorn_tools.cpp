// The Tools and Activity windows.
#include "imgui_vorn.h"

void CImguiVorn::ToolsWindow(bool) {}

void CImguiVorn::ActivityWindow(bool) {}
