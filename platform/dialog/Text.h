// The UTF-16 text of Win32 resources as the UTF-8 that cairo, fontconfig and the window systems
// take (Latin-1 for X11's legacy WM_NAME), and compared with ASCII.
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
