// Placeholder: the real reader and writer replace this file.
#include "cvasp.h"

bool CVasp::GetFormat(std::string, std::string) { return false; }
// Failure is reported through both the false return and error_message, and the two vectors stay as
// the caller passed them; GetFormat returns false without setting a message.
bool CVasp::ReadFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
bool CVasp::SaveFile(std::string, std::string, std::vector<dvec3>&, std::vector<unsigned int>&) { error_message = "not implemented"; return false; }
unsigned int CVasp::GetAtomIndex(std::string) { return 109; }
void CVasp::DeleteAtom(unsigned int) {}
