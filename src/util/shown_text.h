// Text from outside (file names above all) made fit to show: ImGui, the
// window title and JSON all take UTF-8, and a name in another encoding
// ("caf\xe9.xyz" in Latin-1) would otherwise show as "caf?.xyz" or break the
// line it is in.
#pragma once

#include <string>
#include <string_view>

namespace vornio {

// `text` with every byte that is not part of a valid UTF-8 character, and
// every control character, written as \xNN; valid UTF-8 is kept as it is.
std::string ShownText(std::string_view text);

}  // namespace vornio
