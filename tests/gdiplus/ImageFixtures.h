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

// A PNG whose header declares width x height, cut off after its first data chunk.
Bytes PngDeclaring(std::uint32_t width, std::uint32_t height);
// A baseline JPEG whose frame header declares width x height.
Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height);

void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace fixtures
