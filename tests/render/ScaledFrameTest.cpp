// Frames on a window shown at a desktop's scale: the composition of scale 1, drawn at the device's
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "anim/Animation.h"
#include "render/RenderFrame.h"
#include "tests/render/FrameTestSupport.h"

namespace {

constexpr std::uint32_t BLACK = 0xFF000000;
constexpr std::uint32_t MAGENTA = 0xFFFF00FF;

// One frame at `tick`, drawing line phase 50, on a new window of the program's client at `dpi`.
std::vector<std::uint32_t> Frame(int dotsPerInch, DWORD tick, std::uint32_t fill = BLACK,
                                 int width = 248, int height = 272) {
    const platform::headless::Window window(width, height, fill, DeviceScale{dotsPerInch});
    EXPECT_EQ(window.scale().dotsPerInch, dotsPerInch);
    platform::headless::ScriptTickCount({tick, tick});
    linePhase = 0;
    RenderFrame(window.handle());
    return window.readPixels();
}

int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>(argb >> shift & 0xFF);
}

// The mean difference of the colour channels of two pictures of the same size, in levels.
double MeanError(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum / static_cast<double>(a.size());
}

// The colour channels of `pixels` (width x height), red, green, blue per pixel.
std::vector<double> Channels(const std::vector<std::uint32_t>& pixels) {
    std::vector<double> out;
    out.reserve(pixels.size() * 3);
    for (const std::uint32_t p : pixels) {
        for (const int shift : {16, 8, 0}) {
            out.push_back(Channel(p, shift));
        }
    }
    return out;
}

// Each 2 x 2 block of a picture of 2w x 2h pixels averaged into one pixel of w x h.
std::vector<double> BoxFilteredByTwo(const std::vector<std::uint32_t>& pixels, int w, int h) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (const int shift : {16, 8, 0}) {
                double sum = 0.0;
                for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    sum += Channel(
                        pixels[static_cast<std::size_t>((2 * y + dy) * 2 * w + 2 * x + dx)], shift);
                }
                out.push_back(sum / 4.0);
            }
        }
    }
    return out;
}

// A picture of w x h pixels scaled up to 2w x 2h bilinearly, pixel centres on pixel centres
// (device pixel d's centre lies on (d + 0.5) / 2 - 0.5), edges held.
std::vector<double> BilinearByTwo(const std::vector<std::uint32_t>& pixels, int w, int h) {
    const auto at = [&](int x, int y, int shift) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return static_cast<double>(Channel(pixels[static_cast<std::size_t>(y * w + x)], shift));
    };
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(w * h * 12));
    for (int y = 0; y < 2 * h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            const double u = (x + 0.5) / 2.0 - 0.5;
            const double v = (y + 0.5) / 2.0 - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const int y0 = static_cast<int>(std::floor(v));
            const double fx = u - x0;
            const double fy = v - y0;
            for (const int shift : {16, 8, 0}) {
                const double top = at(x0, y0, shift) * (1 - fx) + at(x0 + 1, y0, shift) * fx;
                const double bottom =
                    at(x0, y0 + 1, shift) * (1 - fx) + at(x0 + 1, y0 + 1, shift) * fx;
                out.push_back(top * (1 - fy) + bottom * fy);
            }
        }
    }
    return out;
}

class ScaledFrame : public FrameTest {};

// At tick 73000 the background stands at scale 1.24. The frame at scale 2 is the scale-1 frame's
// composition: averaged down by two it matches that frame; yet it holds detail that scaling the
// scale-1 frame up cannot invent.
TEST_F(ScaledFrame, HoldsTheCompositionOfScaleOneAtTwiceTheDetail) {
    const std::filesystem::path folder = std::filesystem::current_path() / "scaled-shipped";
    std::filesystem::create_directories(folder / "data");
    std::filesystem::copy_file(QUORVANTIDE_DATA_IMAGE, folder / "data" / "image.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder);
    const std::vector<std::uint32_t> plain = Frame(96, 73000);
    const std::vector<std::uint32_t> scaled = Frame(192, 73000);
    ASSERT_EQ(scaled.size(), 496u * 544u);
    const double down = MeanError(BoxFilteredByTwo(scaled, 248, 272), Channels(plain));
    const double up = MeanError(Channels(scaled), BilinearByTwo(plain, 248, 272));
    std::cout << "scale 2 against scale 1: " << down << " levels averaged down, " << up
              << " against it scaled up\n";
    EXPECT_LE(down, 6.0);
    EXPECT_GE(up, 1.0);
}

// Without a picture the fan's lines are the only pure green: at scale 2 they reach as far, in
// device pixels, as twice what they reach at scale 1.
TEST_F(ScaledFrame, TheFanReachesTwiceAsFarAtScaleTwo) {
    EnterWorkingFolder("scaled-no-image", false);
    const auto reach = [](int dotsPerInch, int width) {
        const std::vector<std::uint32_t> pixels = Frame(dotsPerInch, 0);
        int x = 0;
        int y = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (Green(pixels[i]) > 0 && Red(pixels[i]) == 0 && Blue(pixels[i]) == 0) {
                x = std::max(x, static_cast<int>(i) % width);
                y = std::max(y, static_cast<int>(i) / width);
            }
        }
        return std::pair{x, y};
    };
    const auto [x, y] = reach(192, 496);
    EXPECT_GE(x, 0.85 * 255 * 2);
    EXPECT_GE(y, 0.85 * 255 * 2);
    const auto [plainX, plainY] = reach(96, 248);
    EXPECT_NEAR(x, 2 * plainX, 3);
    EXPECT_NEAR(y, 2 * plainY, 3);
}

// At fractional scales the device size is rounded once; the frame still covers every device
// pixel, the last column and row included.
TEST_F(ScaledFrame, CoversTheClientEdgeToEdgeAtFractionalScales) {
    EnterWorkingFolder("scaled-fixture-image", true);
    for (const int dpi : {120, 144, 168}) {
        for (const auto& [w, h] : {std::pair{248, 272}, std::pair{97, 61}, std::pair{31, 13}}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << w << "x" << h);
            const std::vector<std::uint32_t> pixels = Frame(dpi, 5000, MAGENTA, w, h);
            const DeviceScale scale{dpi};
            ASSERT_EQ(pixels.size(),
                      static_cast<std::size_t>(scale.DeviceEdge(w) * scale.DeviceEdge(h)));
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), MAGENTA), 0);
        }
    }
}

}  // namespace
