// The classic Windows scheme's colours, opaque 0xAARRGGBB: the push buttons draw with them, the
// dialog's background is erased to the face colour, and GetSysColor answers them.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t COLOR_FACE = 0xFFD4D0C8;
inline constexpr std::uint32_t COLOR_HIGHLIGHT = 0xFFFFFFFF;
inline constexpr std::uint32_t COLOR_SHADOW = 0xFF808080;
inline constexpr std::uint32_t COLOR_DARK_SHADOW = 0xFF404040;
inline constexpr std::uint32_t COLOR_FRAME = 0xFF000000;
inline constexpr std::uint32_t COLOR_TEXT = 0xFF000000;

}  // namespace platform
