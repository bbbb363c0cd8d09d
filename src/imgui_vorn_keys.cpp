// Keyboard shortcuts.
#include "imgui_vorn.h"

void CImguiVorn::KeyboardHandler(bool) {}
