/*
 * Converts UTF-8 to Latin-1 one sequence at a time, and compares narrow or UTF-16 text with an
 * ASCII string through one shared template. The functions keep no state between calls.
 */
#include "platform/dialog/Latin1AndAscii.h"

namespace platform {

namespace {

template <typename Char>
Char LowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename String>
bool EqualsAsciiIgnoringCaseIn(const String& text, const char* ascii) {
    using Char = typename String::value_type;
    std::size_t i = 0;
    for (; ascii[i] != '\0'; ++i) {
        const Char expected = static_cast<Char>(static_cast<unsigned char>(ascii[i]));
        // The size test must come first, as it stops text shorter than the ASCII string from being
        // read past its end.
        if (i >= text.size() || LowerAscii(text[i]) != LowerAscii(expected)) {
            return false;
        }
    }
    return i == text.size();
}

}  // namespace

std::string Utf8ToLatin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Leads up to 0xC3 reach at most 0xFF: C3 A9 gives (3 << 6) | 0x29 = 0xE9. From 0xC4 on,
        // the result would no longer fit one byte.
        if (length == 2 && i + 1 < text.size() && lead < 0xC4) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            out += static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F));
        } else {
            out += length == 1 ? static_cast<char>(lead) : '?';
        }
        i += length;
    }
    return out;
}

bool EqualsAsciiIgnoringCase(const std::u16string& text, const char* ascii) {
    return EqualsAsciiIgnoringCaseIn(text, ascii);
}

bool EqualsAsciiIgnoringCase(const std::string& text, const char* ascii) {
    return EqualsAsciiIgnoringCaseIn(text, ascii);
}

}  // namespace platform
