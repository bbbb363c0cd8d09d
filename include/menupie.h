// The pie menu: a ring-shaped popup selector drawn on the toolkit's draw list.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>
