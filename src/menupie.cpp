// The pie menu of the scene and the radial selector that draws it.
#include "menupie.h"

#include "imgui_vorn.h"

void CImguiVorn::PieMenu(bool) {}
