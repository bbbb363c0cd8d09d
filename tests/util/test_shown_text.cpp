// File names shown in the window: valid UTF-8 kept, anything else spelt out.
#include <gtest/gtest.h>

#include <string>

#include "shown_text.h"

namespace {

TEST(ShownText, KeepsUtf8AndSpellsOutOtherBytes) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"caffeine.xyz", "caffeine.xyz"},
      {"caf\xc3\xa9.xyz", "caf\xc3\xa9.xyz"},        // é in UTF-8
      {"caf\xe9.xyz", "caf\\xe9.xyz"},               // é in Latin-1
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // a four-byte character
      {"a\xc0\xafz", "a\\xc0\\xafz"},                // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"end\xe2\x82", "end\\xe2\\x82"},              // cut short
      {"two\nlines\t", "two\\x0alines\\x09"},        // control characters
  };
  for (const Case& c : cases) EXPECT_EQ(vornio::ShownText(c.in), c.shown) << c.shown;
}

}  // namespace
