// Conversions between the UTF-16 text of Win32 resources and the byte strings X11 wants.
#pragma once

#include <string>

namespace platform {

std::string ToUtf8(const std::u16string& text);
// Characters outside Latin-1 become '?', for the legacy WM_NAME property.
std::string Utf8ToLatin1(const std::string& text);
// Whether the text is the ASCII string, letters compared without regard to case.
bool EqualsAsciiIgnoringCase(const std::u16string& text, const char* ascii);
bool EqualsAsciiIgnoringCase(const std::string& text, const char* ascii);

}  // namespace platform
