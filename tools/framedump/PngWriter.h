#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `pixels` (non-premultiplied ARGB, rows top-down, packed) as a PNG file. Returns false,
// having written a reason to `error`, when the file could not be written. On Windows GDI+ must be
// started, since its encoder does the writing.
bool WritePng(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
              std::string& error);
