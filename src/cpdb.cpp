// Placeholder: the real reader and writer replace this file.
#include "cpdb.h"

bool CPdb::GetFormat(std::string, std::string) { return false; }
bool CPdb::ReadFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
bool CPdb::SaveFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
unsigned int CPdb::GetAtomIndex(std::string) { return 109; }

