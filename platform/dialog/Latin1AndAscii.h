// Text for the older interfaces: Latin-1 for X11's legacy window name, and ASCII names matched
// without regard to case.
#pragma once

#include <string>

namespace platform {

// Characters outside Latin-1 become '?', for the legacy WM_NAME property.
std::string Utf8ToLatin1(const std::string& text);
// Whether the text is the ASCII string, letters compared without regard to case.
bool EqualsAsciiIgnoringCase(const std::u16string& text, const char* ascii);
bool EqualsAsciiIgnoringCase(const std::string& text, const char* ascii);

}  // namespace platform
