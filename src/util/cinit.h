// The settings store: a small INI line parser and CInit, the case-insensitive
// key-value map it fills, with typed lookups and a writer (SaveInit, in
// cinit.cpp).
#pragma once

#include <cctype>  // for isspace, tolower
#include <cerrno>
#include <cmath>  // for isfinite
#include <cstdio>
#include <cstdlib>  // for strtof, strtod, strtol
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);
typedef char* (*ini_reader)(char* str, int num, void* stream);

// Removes trailing white space in place.
inline char* rstrip(char* s) {
  char* p = s + std::strlen(s);
  while (p > s && std::isspace(static_cast<unsigned char>(*--p))) *p = '\0';
  return s;
}

inline char* lskip(const char* s) {
  while (*s && std::isspace(static_cast<unsigned char>(*s))) s++;
  return const_cast<char*>(s);
}

// First character of `chars` (if given) or the ";" of an inline comment, which
// needs white space right before it; else the terminating null.
inline char* find_chars_or_comment(const char* s, const char* chars) {
  bool was_space = false;
  while (*s && (!chars || !std::strchr(chars, *s)) && !(was_space && *s == ';')) {
    was_space = std::isspace(static_cast<unsigned char>(*s)) != 0;
    s++;
  }
  return const_cast<char*>(s);
}

// strncpy that always terminates dest (at dest[size - 1] at the latest).
inline char* strncpy0(char* dest, const char* src, size_t size) {
  size_t n = 0;
  for (; n + 1 < size && src[n]; ++n) dest[n] = src[n];
  dest[n] = '\0';
  return dest;
}

// Returns 0, or the number of the first line that was malformed or that the
// handler refused. Parsing goes on after an error.
inline int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
  char line[200];
  char section[50] = "";
  char prev_name[50] = "";
  int lineno = 0;
  int error = 0;

  while (reader(line, static_cast<int>(sizeof(line)), stream) != nullptr) {
    lineno++;
    char* start = line;
    if (lineno == 1 && static_cast<unsigned char>(start[0]) == 0xEF && static_cast<unsigned char>(start[1]) == 0xBB &&
        static_cast<unsigned char>(start[2]) == 0xBF)
      start += 3;
    start = lskip(rstrip(start));

    if (*start == '\0' || *start == ';' || *start == '#') {
      // blank or comment line
    } else if (*prev_name && start > line) {
      // An indented line continues the previous value.
      char* end = find_chars_or_comment(start, nullptr);
      *end = '\0';
      rstrip(start);
      if (!handler(user, section, prev_name, start) && !error) error = lineno;
    } else if (*start == '[') {
      char* end = find_chars_or_comment(start + 1, "]");
      if (*end == ']') {
        *end = '\0';
        strncpy0(section, start + 1, sizeof(section));
        *prev_name = '\0';
      } else if (!error) {
        error = lineno;
      }
    } else {
      char* end = find_chars_or_comment(start, "=:");
      if (*end == '=' || *end == ':') {
        *end = '\0';
        char* key = rstrip(start);
        char* value = lskip(end + 1);
        end = find_chars_or_comment(value, nullptr);
        *end = '\0';
        rstrip(value);
        strncpy0(prev_name, key, sizeof(prev_name));
        if (!handler(user, section, key, value) && !error) error = lineno;
      } else if (!error) {
        error = lineno;
      }
    }
  }
  return error;
}

inline char* ini_fgets_reader(char* str, int num, void* stream) {
  return std::fgets(str, num, static_cast<FILE*>(stream));
}

inline int ini_parse_file(FILE* file, ini_handler handler, void* user) {
  return ini_parse_stream(ini_fgets_reader, file, handler, user);
}

// -1 when the file cannot be opened.
inline int ini_parse(const char* filename, ini_handler handler, void* user) {
  FILE* file = std::fopen(filename, "r");
  if (!file) return -1;
  int error = ini_parse_file(file, handler, user);
  std::fclose(file);
  return error;
}

class CInit {
public:
  int _error = 0;
  std::string _init;
  std::map<std::string, std::string> _values;
  std::set<std::string> _sections;
  // Why the last SaveInit failed; empty after a successful one.
  std::string _save_error;

  CInit() = default;
  // Opens the store on a file, as InitFile does.
  explicit CInit(const std::string& filename) { InitFile(filename); }
  // Reads an already open file from its current position. The store has no
  // file of its own, so SaveInit refuses until `_init` is set.
  explicit CInit(FILE* file) { _error = file ? ini_parse_file(file, ValueHandler, this) : -1; }

  void InitFile(std::string filename) {
    _init = filename;
    _error = ini_parse(filename.c_str(), ValueHandler, this);
  }

  int ParseError() { return _error; }

  const std::set<std::string>& Sections() { return _sections; }

  std::string Get(std::string section, std::string key, std::string default_value) {
    auto it = _values.find(MakeKey(section, key));
    return it == _values.end() ? default_value : it->second;
  }

  // Reads the number at the start of the value; text after it is ignored.
  // Empty, non-numeric, infinite or NaN text gives the default.
  float GetFloat(std::string section, std::string key, float default_value) {
    std::string text = Get(section, key, "");
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value)) return default_value;
    return value;
  }

  // Same rules as GetFloat, in double precision.
  double GetReal(std::string section, std::string key, double default_value) {
    std::string text = Get(section, key, "");
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value)) return default_value;
    return value;
  }

  // A decimal integer at the start of the value ("010" is ten, not octal);
  // text after it is ignored. No digits, or a number beyond the range of
  // long, gives the default.
  long GetInteger(std::string section, std::string key, long default_value) {
    std::string text = Get(section, key, "");
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return default_value;
    return value;
  }

  // true/yes/on/1 and false/no/off/0 in any letter case; anything else gives
  // the default.
  bool GetBoolean(std::string section, std::string key, bool default_value) {
    std::string text = Get(section, key, "");
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    return default_value;
  }

  void SetFloat(std::string section, std::string key, float value) {
    _sections.insert(section);
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    _values[MakeKey(section, key)] = text;
  }

  // Forgets one entry; nothing when there is none.
  void Remove(std::string section, std::string key) { _values.erase(MakeKey(section, key)); }

  // Writes the whole store to `_init` through vornio::SaveAtomically, as
  // structures are saved: a failed save leaves the old file as it was, the
  // file keeps its permissions, and a symbolic link stays and has the file
  // it names replaced. A value of several lines is written with its later
  // lines indented, so that they read back as continuation lines. False on
  // failure, with the reason in `_save_error`.
  bool SaveInit();

  // The file text SaveInit writes: each section header, its "name = value"
  // lines in key order, then an empty line.
  std::string Layout() const {
    std::string text;
    for (const std::string& section : _sections) {
      text += "[" + section + "]\n";
      std::string prefix = MakeKey(section, "");
      for (auto it = _values.lower_bound(prefix);
           it != _values.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        text += it->first.substr(prefix.size()) + " = ";
        for (char c : it->second) {
          text += c;
          if (c == '\n') text += "  ";
        }
        text += "\n";
      }
      text += "\n";
    }
    return text;
  }

  static std::string MakeKey(std::string section, std::string entry) {
    std::string key = section + "=" + entry;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }

  static int ValueHandler(void* user, const char* section, const char* entry, const char* value) {
    CInit* store = static_cast<CInit*>(user);
    std::string& stored = store->_values[MakeKey(section, entry)];
    if (!stored.empty()) stored += "\n";
    stored += value;
    store->_sections.insert(section);
    return 1;
  }

private:
  bool SaveFailed(const std::string& why) {
    _save_error = why;
    return false;
  }
};
