// Placeholder: the real reader and writer replace this file.
#include "cxyz.h"

bool CXyz::GetFormat(std::string, std::string) { return false; }
bool CXyz::ReadFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
bool CXyz::SaveFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
unsigned int CXyz::GetAtomIndex(std::string) { return 109; }

