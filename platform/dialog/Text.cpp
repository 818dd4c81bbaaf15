/*
 * Turns UTF-16 into UTF-8, turns UTF-8 into Latin-1, and matches text against ASCII names.
 * Surrogate pairs are joined into one code point before encoding, so each character gets a single
 * UTF-8 sequence. Both comparison overloads share one template, and nothing is kept between calls.
 */
#include "platform/dialog/Text.h"

#include <cstdint>

namespace platform {

namespace {

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    auto byte = [&out](std::uint32_t value) { out += static_cast<char>(value); };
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

template <typename Char>
Char LowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename String>
bool EqualsAsciiIgnoringCaseIn(const String& text, const char* ascii) {
    using Char = typename String::value_type;
    std::size_t i = 0;
    for (; ascii[i] != '\0'; ++i) {
        // Going through unsigned char keeps a byte of 0x80 or above from being sign-extended when
        // Char is 16 bits wide.
        const Char expected = static_cast<Char>(static_cast<unsigned char>(ascii[i]));
        if (i >= text.size() || LowerAscii(text[i]) != LowerAscii(expected)) {
            return false;
        }
    }
    // Text that merely starts with the ASCII string is longer than i here, and so does not match.
    return i == text.size();
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment below skips
            // the low half, which would otherwise be taken for a lone surrogate.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00U));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(out, 0xFFFD);  // a lone surrogate
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string Utf8ToLatin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 2 && i + 1 < text.size() && lead < 0xC4) {
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            out += static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F));
        } else {
            // A longer sequence yields one '?' for the whole character, not one for each byte.
            out += length == 1 ? static_cast<char>(lead) : '?';
        }
        // This may step past the end when the last sequence is cut short; the loop's test then
        // ends it.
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
