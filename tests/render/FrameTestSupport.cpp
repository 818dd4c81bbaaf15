/*
 * Gives each frame test a GDI+ session and a known starting state, and measures the pixels it
 * renders. SetUp must run before EnterWorkingFolder, which builds its folders under the path saved
 * there. FanBox predicts from the line geometry where ink may fall, for tests to compare with the
 * pixels read back.
 */
#include "tests/render/FrameTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "anim/Animation.h"
#include "gdiplus/GdiPlusFlat.h"
#include "tools/framedump/PngWriter.h"

namespace {

// The pen is 2 wide; antialiasing may touch one more pixel.
constexpr int FAN_MARGIN = 3;

void WriteFixtureImage(const std::filesystem::path& file) {
    constexpr int SIDE = 16;
    const std::vector<std::uint32_t> pixels(SIDE * SIDE, FIXTURE_IMAGE_COLOR);
    std::string error;
    ASSERT_TRUE(WritePng(file.string(), SIDE, SIDE, pixels, error)) << error;
}

}  // namespace

void FrameTest::SetUp() {
    original_ = std::filesystem::current_path();
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    platform::headless::ScriptTickCount({});
    platform::headless::RecordedDialogCalls() = {};
    // A global that RenderFrame advances, so a value left by one test would turn the next one's
    // fan.
    linePhase = 0;
}

void FrameTest::TearDown() {
    GdiplusShutdown(token_);
    // The next SetUp saves the current folder as its root; without this, case folders would nest.
    std::filesystem::current_path(original_);
}

void FrameTest::RestartGdiplus() {
    GdiplusShutdown(token_);
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    // The new token replaces the old, so TearDown ends this session.
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
}

void FrameTest::EnterWorkingFolder(const std::string& name, bool withImage) {
    const std::filesystem::path folder = original_ / "frame-cases" / name;
    // Drops an image left by an earlier run, which would defeat `withImage` false.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (withImage) {
        std::filesystem::create_directories(folder / "data");
        // PNG content under the JPEG name: GDI+ goes by the content, not the name.
        WriteFixtureImage(folder / "data" / "image.jpg");
    }
    std::filesystem::current_path(folder);
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    return std::max(
        {std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)), std::abs(Blue(a) - Blue(b))});
}

// Starts inverted so the first segment sets each edge. An end point at x = 10 covers columns 7 to
// 13: left 7, exclusive right 14.
PixelBox FanBox(std::int32_t phase, int width, int height) {
    PixelBox box{width, height, 0, 0};
    for (int i = 0; i < LINE_COUNT; ++i) {
        const LineSegment s = ComputeLineSegment(i, phase);
        box.left = std::min({box.left, s.x1 - FAN_MARGIN, s.x2 - FAN_MARGIN});
        box.top = std::min({box.top, s.y1 - FAN_MARGIN, s.y2 - FAN_MARGIN});
        box.right = std::max({box.right, s.x1 + FAN_MARGIN + 1, s.x2 + FAN_MARGIN + 1});
        box.bottom = std::max({box.bottom, s.y1 + FAN_MARGIN + 1, s.y2 + FAN_MARGIN + 1});
    }
    return {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, width),
            std::min(box.bottom, height)};
}

std::uint32_t PixelAt(const platform::headless::Window& window,
                      const std::vector<std::uint32_t>& pixels, int x, int y) {
    // Rows are device pixels wide: 496 for a 248-wide client at scale 2. The caller keeps x and y
    // in range.
    return pixels[static_cast<std::size_t>(y * window.deviceWidth() + x)];
}
