// Placeholder: the real reader and writer replace this file.
#pragma once
#include "cfile.h"

class CPdb : public CFile {
public:
  bool GetFormat(std::string d, std::string f);
  bool ReadFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  bool SaveFile(std::string d, std::string f, std::vector<dvec3>& xyz, std::vector<unsigned int>& idx);
  unsigned int GetAtomIndex(std::string s);

};
