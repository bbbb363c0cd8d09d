// Hybrid-36 numbers (http://cci.lbl.gov/hybrid_36/): how PDB files fit atom
// serials above 99,999 into 5 columns and residue numbers above 9,999 into 4.
// Up to 10^w - 1 the field is a plain decimal; then come w characters in
// base 36 starting with an upper-case letter (A0000 = 100,000 for w = 5),
// then the same with lower-case letters. Header-only, so no build list needs
// to know about it.
#pragma once

#include <string>
#include <string_view>

namespace hybrid36 {

inline long long Power(long long base, int n) {
  long long r = 1;
  while (n-- > 0) r *= base;
  return r;
}

// The field for `value` in `width` columns (right-justified), or false when
// hybrid-36 has no form for it (below -(10^(width-1) - 1) or too large).
inline bool Encode(long long value, int width, std::string& out) {
  if (width < 1 || width > 9) return false;
  const long long dec = Power(10, width), span = 26 * Power(36, width - 1);
  const long long lowest = -(Power(10, width - 1) - 1);
  out.clear();
  if (value < lowest) return false;
  if (value < dec) {
    std::string digits = std::to_string(value);
    out.assign(static_cast<size_t>(width) - digits.size(), ' ');
    out += digits;
    return true;
  }
  const char* alphabet;
  long long v = value - dec;
  if (v < span) {
    alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  } else {
    v -= span;
    if (v >= span) return false;
    alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  }
  v += 10 * Power(36, width - 1);  // so the first character is a letter
  out.assign(static_cast<size_t>(width), '0');
  for (int k = width - 1; k >= 0; --k) {
    out[static_cast<size_t>(k)] = alphabet[v % 36];
    v /= 36;
  }
  return true;
}

// Reads a field of `field.size()` columns (1 to 9). Blank fields, stray
// characters, a mix of upper- and lower-case letters and letter forms that
// do not start with a letter are refused.
inline bool Decode(std::string_view field, long long& value) {
  const int width = static_cast<int>(field.size());
  if (width < 1 || width > 9) return false;
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  size_t j = field.size();
  while (j > i && field[j - 1] == ' ') --j;
  if (i == j) return false;
  std::string_view s = field.substr(i, j - i);
  const char first = s[0];
  if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
    size_t k = (first == '-' || first == '+') ? 1 : 0;
    if (k == s.size()) return false;
    long long v = 0;
    for (; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      v = v * 10 + (s[k] - '0');
    }
    value = first == '-' ? -v : v;
    return true;
  }
  // Letter forms fill the whole field.
  if (s.size() != field.size()) return false;
  const bool upper = first >= 'A' && first <= 'Z';
  const bool lower = first >= 'a' && first <= 'z';
  if (!upper && !lower) return false;
  long long v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (upper && ch >= 'A' && ch <= 'Z')
      d = ch - 'A' + 10;
    else if (lower && ch >= 'a' && ch <= 'z')
      d = ch - 'a' + 10;
    else
      return false;
    v = v * 36 + d;
  }
  const long long dec = Power(10, width), span = 26 * Power(36, width - 1);
  v = v - 10 * Power(36, width - 1) + dec;
  if (lower) v += span;
  value = v;
  return true;
}

}  // namespace hybrid36
