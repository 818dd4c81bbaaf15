// An image read back from a display server, whichever kind: opaque 0xFFRRGGBB pixels, row after
// row, and PNG files of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Writes a capture as a PNG file, to look at.
bool WritePng(const Capture& capture, const std::string& path);
// Reads a PNG file, as the grabbing tools of Wayland compositors write them; nullopt if it cannot
// be read. A pixel that is not opaque shows as it would over black.
std::optional<Capture> ReadPng(const std::string& path);

}  // namespace test_support
