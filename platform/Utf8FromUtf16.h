// UTF-16, as Win32 and GDI+ pass text, to the UTF-8 that Linux's libraries and system calls take:
// one conversion for the dialog manager and the GDI+ engine alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What becomes of a surrogate without its partner, which UTF-16 from a caller may hold.
enum class LoneSurrogate {
    Replace,  // U+FFFD in its place: for text that is shown or matched loosely
    Refuse,   // no conversion at all: for a name that must be exact, such as a file's path
};

// Appends the code point's one to four bytes of UTF-8.
inline void AppendUtf8(std::string& utf8, char32_t code) {
    auto byte = [&utf8](char32_t value) { utf8 += static_cast<char>(value); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// `text` in UTF-8; with LoneSurrogate::Refuse, nothing when it holds a lone surrogate. A high
// surrogate followed by a low one is one character; any other surrogate is lone.
inline std::optional<std::string> Utf8FromUtf16(std::u16string_view text, LoneSurrogate lone) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            if (lone == LoneSurrogate::Refuse) {
                return std::nullopt;
            }
            code = 0xFFFD;
        }
        AppendUtf8(utf8, code);
    }
    return utf8;
}
