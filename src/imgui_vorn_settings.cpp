// Settings persistence and the Settings and About windows.
#include "imgui_vorn.h"

void CImguiVorn::ReadSettings() {}

void CImguiVorn::WriteSettings() {}

void CImguiVorn::SettingsWindow(bool) {}

void CImguiVorn::AboutWindow(const char*) {}
