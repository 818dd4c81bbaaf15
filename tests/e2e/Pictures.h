// Pictures for the end-to-end cases: image files made at test time with Debian's own encoders
// (cjpeg, pnmtopng, ppmtobmp, from a PPM written here), and the tests of what a grab of the
// window shows, by the colours each layer of a frame can have.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/support/Xvfb.h"

namespace e2e {

using test_support::Capture;

struct Rgb {
    int red, green, blue;
};

Rgb Channels(std::uint32_t pixel);
// A colour as Win32 gives it (0x00BBGGRR, as GetSysColor does), as a grab shows it.
std::uint32_t PixelOfColorRef(std::uint32_t colorRef);

enum class ImageFormat { Jpeg, Png, Bmp };

// Writes a picture of one colour in the given format to path (whatever its name says); false if
// the encoder failed.
bool WriteSolidImage(const std::filesystem::path& path, ImageFormat format, Rgb colour,
                     int width = 64, int height = 64);

// The first half of a valid JPEG: a header the decoder accepts and data that end too soon.
bool WriteTruncatedJpeg(const std::filesystem::path& path, const std::filesystem::path& whole);

using PixelTest = std::function<bool(std::uint32_t)>;

// A line of the fan: pure green drawn nearly opaque, as its leading lines are.
bool IsStrongFanGreen(std::uint32_t pixel);
// Any trace of the fan over a black background: green alone.
bool IsFanOverBlack(std::uint32_t pixel);
// The title's gradient (semi-transparent yellow to opaque blue) over a black background: red and
// green move together, unlike the fan's green alone.
bool IsTitleOverBlack(std::uint32_t pixel);
// The title's yellow or blue over any grey: red and green together, blue apart from them.
bool IsTitleHue(std::uint32_t pixel);
PixelTest IsNear(Rgb colour, int tolerance);
// Red, green and blue within a few levels of each other: a dialog face colour.
bool IsNeutral(std::uint32_t pixel);

int CountPixels(const Capture& capture, const PixelTest& test);
double FractionOfPixels(const Capture& capture, const PixelTest& test);

struct Box {
    int left, top, right, bottom;  // inclusive
};
std::optional<Box> BoundingBox(const Capture& capture, const PixelTest& test);

double FractionInBox(const Capture& capture, const Box& box, const PixelTest& test);

// The pixels that pass the test in one capture but not in the other, either way round.
int CountChangedMembership(const Capture& a, const Capture& b, const PixelTest& test);
// The share of pixels below row `firstRow` that changed between the two captures, leaving out
// those that pass `test` in either.
double FractionChangedOutside(const Capture& a, const Capture& b, const PixelTest& test,
                              int firstRow = 0);

// The colour most pixels have exactly, and how many of them.
struct Mode {
    std::uint32_t pixel;
    int count;
};
Mode MostCommonPixel(const Capture& capture);

}  // namespace e2e
