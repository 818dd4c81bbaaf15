// Image files for the decoder tests, encoded at test time with the system's encoders (cairo,
// gdk-pixbuf, TurboJPEG), plus hostile variants derived from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// The picture every encoded fixture shows: WIDTH x HEIGHT, red rising to the right, green rising
// downwards, blue 64; alpha 255 except in the alpha-capable formats' left half, where it is 128.
inline constexpr int WIDTH = 40;
inline constexpr int HEIGHT = 30;
std::uint32_t ExpectedArgb(int x, int y, bool withAlpha);

Bytes Png();
Bytes Bmp();
Bytes Ico();
Bytes Tiff();
Bytes Gif();  // 2 x 2: red, green / blue, white
enum class JpegKind { Rgb, Gray, Cmyk, Progressive };
Bytes Jpeg(JpegKind kind);

// Bitmaps gdk-pixbuf does not write, built by hand: SMALL_SIDE x SMALL_SIDE, bottom-up, the
// colour of each pixel given by SmallBmpArgb. `infoSize` 12 is the core header (colours of three
// bytes); 40 and above the info header, with `colours` in its colour count (0: all of 2^bits).
// 16 and 32 bits use bit fields (5-6-5 and 8-8-8), 24 bits none.
inline constexpr int SMALL_SIDE = 5;
Bytes SmallBmp(int bits, std::uint32_t infoSize, std::uint32_t colours);
std::uint32_t SmallBmpArgb(int bits, int x, int y);
// An icon file holding the fixture picture at each of `depths` (16, 24 or 32 bits).
Bytes IcoOfDepths(const std::vector<int>& depths);

// A PNG whose header declares width x height, cut off after its first data chunk.
Bytes PngDeclaring(std::uint32_t width, std::uint32_t height);
// A baseline JPEG whose frame header declares width x height.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height);

void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace fixtures
