/*
 * Makes test images and measures what a grab of the window shows. A solid image starts as a
 * temporary PPM, which an external encoder run as a child process turns into the wanted format.
 * The pixel tests split a 32-bit pixel with Channels and compare its levels. The counting,
 * fraction and box functions take such a test and run it over the pixels of one or two captures,
 * so tests and measures combine freely.
 */
#include "tests/e2e/Pictures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary PPM: a text header, then three bytes a pixel. A red 2 x 1 picture is the header "P6", "2
// 1", "255" and the bytes FF 00 00 FF 00 00.
bool WritePpm(const fs::path& path, Rgb colour, int width, int height) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << width << ' ' << height << "\n255\n";
    const char pixel[3] = {static_cast<char>(colour.red), static_cast<char>(colour.green),
                           static_cast<char>(colour.blue)};
    for (int i = 0; i < width * height; ++i) {
        file.write(pixel, 3);
    }
    return static_cast<bool>(file);
}

// Runs an encoder that writes to its standard output, into a file.
bool RunEncoder(const std::string& tool, const fs::path& input, const fs::path& output) {
    // The tool and both paths reach the shell as $0, $1 and $2, not as script text, so spaces in
    // them do no harm. With exec the encoder takes the shell's place, and the status waited for is
    // its own.
    test_support::ChildProcess encoder(
        "sh", {"-c", "exec \"$0\" \"$1\" > \"$2\"", tool, input.string(), output.string()});
    return encoder.started() && encoder.waitForExit(30s) == 0;
}

const char* EncoderFor(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg:
            return "cjpeg";
        case ImageFormat::Png:
            return "pnmtopng";
        case ImageFormat::Bmp:
            return "ppmtobmp";
    }
    // The standard command that only fails, so a value outside the enum makes RunEncoder return
    // false.
    return "false";
}

}  // namespace

// 0xFF102030 gives 16, 32, 48; the top byte is dropped. The channels are signed, so callers can
// subtract them.
Rgb Channels(std::uint32_t pixel) {
    return Rgb{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
               static_cast<int>(pixel & 0xFF)};
}

// 0x00112233 becomes 0xFF332211: red and blue trade places, and the top byte is set so that the
// result can equal a grabbed pixel exactly.
std::uint32_t PixelOfColorRef(std::uint32_t colorRef) {
    return 0xFF000000u | ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) |
           ((colorRef >> 16) & 0xFF);
}

bool WriteSolidImage(const fs::path& path, ImageFormat format, Rgb colour, int width, int height) {
    const fs::path ppm = path.parent_path() / (path.filename().string() + ".source.ppm");
    const bool written =
        WritePpm(ppm, colour, width, height) && RunEncoder(EncoderFor(format), ppm, path);
    // The PPM goes whether or not the encoder succeeded; the error code keeps a failed removal
    // from throwing or changing the result.
    std::error_code ignored;
    fs::remove(ppm, ignored);
    return written;
}

bool WriteTruncatedJpeg(const fs::path& path, const fs::path& whole) {
    std::ifstream input(whole, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(input)),
                                  std::istreambuf_iterator<char>());
    // A source that cannot be opened reads as empty and ends here too.
    if (bytes.size() < 1024) {
        return false;
    }
    std::ofstream output(path, std::ios::binary);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    return static_cast<bool>(output);
}

// The lead over the other channels matters as much as the level: (90, 255, 90) passes with a lead
// of 165, (100, 200, 100) fails with 100.
bool IsStrongFanGreen(std::uint32_t pixel) {
    const Rgb c = Channels(pixel);
    return c.green >= 160 && c.green - std::max(c.red, c.blue) >= 120;
}

bool IsFanOverBlack(std::uint32_t pixel) {
    const Rgb c = Channels(pixel);
    return c.green >= 24 && c.red <= 8 && c.blue <= 8;
}

// Pure blue passes, as its red and green are both 0; the floor of 48 keeps the black background
// out.
bool IsTitleOverBlack(std::uint32_t pixel) {
    const Rgb c = Channels(pixel);
    return std::max({c.red, c.green, c.blue}) >= 48 && std::abs(c.red - c.green) <= 40;
}

// Any grey fails, since its blue equals its red and green; pure green fails on the gap between red
// and green.
bool IsTitleHue(std::uint32_t pixel) {
    const Rgb c = Channels(pixel);
    return std::abs(c.red - c.green) <= 40 && std::abs(std::max(c.red, c.green) - c.blue) >= 60;
}

// The tolerance holds for each channel by itself: within 8 of black, (8, 8, 8) passes and (9, 0,
// 0) does not.
PixelTest IsNear(Rgb colour, int tolerance) {
    return [colour, tolerance](std::uint32_t pixel) {
        const Rgb c = Channels(pixel);
        return std::abs(c.red - colour.red) <= tolerance &&
               std::abs(c.green - colour.green) <= tolerance &&
               std::abs(c.blue - colour.blue) <= tolerance;
    };
}

bool IsNeutral(std::uint32_t pixel) {
    const Rgb c = Channels(pixel);
    return std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) <= 6;
}

int CountPixels(const Capture& capture, const PixelTest& test) {
    return static_cast<int>(std::count_if(capture.pixels.begin(), capture.pixels.end(), test));
}

double FractionOfPixels(const Capture& capture, const PixelTest& test) {
    return capture.pixels.empty()
               ? 0.0
               : CountPixels(capture, test) / static_cast<double>(capture.pixels.size());
}

// The first passing pixel seeds all four edges, so a lone one at (3, 4) gives 3, 4, 3, 4. No
// passing pixel gives no box.
std::optional<Box> BoundingBox(const Capture& capture, const PixelTest& test) {
    std::optional<Box> box;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            if (!test(capture.at(x, y))) {
                continue;
            }
            if (!box) {
                box = Box{x, y, x, y};
            }
            box->left = std::min(box->left, x);
            box->top = std::min(box->top, y);
            box->right = std::max(box->right, x);
            box->bottom = std::max(box->bottom, y);
        }
    }
    return box;
}

// The box is clipped to the capture, and only pixels inside both count towards the share.
double FractionInBox(const Capture& capture, const Box& box, const PixelTest& test) {
    int inside = 0, passing = 0;
    for (int y = std::max(box.top, 0); y <= std::min(box.bottom, capture.height - 1); ++y) {
        for (int x = std::max(box.left, 0); x <= std::min(box.right, capture.width - 1); ++x) {
            ++inside;
            passing += test(capture.at(x, y)) ? 1 : 0;
        }
    }
    return inside == 0 ? 0.0 : passing / static_cast<double>(inside);
}

// Pixels are paired by index, so both captures need the same width. A line that moves counts
// twice: where it was and where it is now.
int CountChangedMembership(const Capture& a, const Capture& b, const PixelTest& test) {
    int count = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
        count += test(a.pixels[i]) != test(b.pixels[i]) ? 1 : 0;
    }
    return count;
}

double FractionChangedOutside(const Capture& a, const Capture& b, const PixelTest& test,
                              int firstRow) {
    constexpr int CHANGE_LEVELS = 4;
    int outside = 0, changed = 0;
    // Pixels are stored row by row: row 140 of a capture 248 wide starts at index 34720.
    const std::size_t first = static_cast<std::size_t>(std::max(firstRow, 0)) *
                              static_cast<std::size_t>(std::max(a.width, 0));
    for (std::size_t i = first; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
        if (test(a.pixels[i]) || test(b.pixels[i])) {
            continue;
        }
        // Pixels left out above are missing from the divisor as well, so the share is of the
        // compared ones alone.
        ++outside;
        const Rgb p = Channels(a.pixels[i]), q = Channels(b.pixels[i]);
        const int difference = std::max(
            {std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
        changed += difference > CHANGE_LEVELS ? 1 : 0;
    }
    return outside == 0 ? 0.0 : changed / static_cast<double>(outside);
}

Mode MostCommonPixel(const Capture& capture) {
    std::unordered_map<std::uint32_t, int> counts;
    Mode mode{0, 0};
    for (std::uint32_t pixel : capture.pixels) {
        const int count = ++counts[pixel];
        // Strictly greater, so in a tie the colour that reached the count first stays. An empty
        // capture gives a count of 0.
        if (count > mode.count) {
            mode = Mode{pixel, count};
        }
    }
    return mode;
}

}  // namespace e2e
