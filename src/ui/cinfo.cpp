// Fills the version record from the build constants and the libraries.
#include "cinfo.h"

#include <cstdio>

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>  // for GLM_VERSION_*
#include <imgui.h>

#include "version.h"

void CInfo::init() {
  std::snprintf(user_version, sizeof(user_version), "%s", vornversion::version);
  // The library's own string, not the header's: they differ if the build
  // picked up one version's headers and linked another.
  std::snprintf(imgui_version, sizeof(imgui_version), "%s", ImGui::GetVersion());
  std::snprintf(glm_version, sizeof(glm_version), "%i.%i.%i.%i", GLM_VERSION_MAJOR, GLM_VERSION_MINOR,
                GLM_VERSION_PATCH, GLM_VERSION_REVISION);
  glfwGetVersion(&major, &minor, &rev);
  std::snprintf(glfw_version, sizeof(glfw_version), "%i.%i.%i", major, minor, rev);
}
