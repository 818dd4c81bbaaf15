// What the frame tests share: a GDI+ session, a working folder with or without the image, and
// ways of looking at a headless window's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/HeadlessWindow.h"

// The solid, opaque colour of the test image.
inline constexpr std::uint32_t FIXTURE_IMAGE_COLOR = 0xFF6040A0;

// Starts GDI+ for each test and runs it in a folder of its own under the test's build folder,
// which holds data/image.jpg only when the test asks for it.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the working folder `name` current, with the test image or without a data/ folder.
    void EnterWorkingFolder(const std::string& name, bool withImage);
    // Ends GDI+ and starts it again: nothing that GDI+ kept from earlier frames is left.
    void RestartGdiplus();

  private:
    ULONG_PTR token_ = 0;
    std::filesystem::path original_;
};

struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline int Red(std::uint32_t argb) {
    return static_cast<int>((argb >> 16) & 0xFF);
}
inline int Green(std::uint32_t argb) {
    return static_cast<int>((argb >> 8) & 0xFF);
}
inline int Blue(std::uint32_t argb) {
    return static_cast<int>(argb & 0xFF);
}
// The largest difference of the colour channels.
int ChannelDistance(std::uint32_t a, std::uint32_t b);

// Where the line fan of `phase` can put ink: its end points, widened by the pen's width and by
// antialiasing, and cut to the client area.
PixelBox FanBox(std::int32_t phase, int width, int height);

// The bounding box of the pixels for which `isInk` holds, in device pixels.
template <typename Predicate>
PixelBox InkBox(const platform::headless::Window& window, const std::vector<std::uint32_t>& pixels,
                Predicate isInk) {
    PixelBox box{window.deviceWidth(), window.deviceHeight(), 0, 0};
    for (int y = 0; y < window.deviceHeight(); ++y) {
        for (int x = 0; x < window.deviceWidth(); ++x) {
            if (isInk(pixels[static_cast<std::size_t>(y * window.deviceWidth() + x)])) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box.Empty() ? PixelBox{} : box;
}

// Over a black window with no image, the title is the only ink with red or blue in it: the lines
// are pure green.
inline bool IsTitleInkOverBlack(std::uint32_t argb) {
    return Red(argb) > 0 || Blue(argb) > 0;
}

std::uint32_t PixelAt(const platform::headless::Window& window,
                      const std::vector<std::uint32_t>& pixels, int x, int y);
