// Frames composed on a window in memory: where each layer puts its pixels, what a frame leaves
// behind, and what it gives back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anim/Animation.h"
#include "render/RenderFrame.h"
#include "tests/render/FrameTestSupport.h"
#include "tests/render/LiveObjects.h"

namespace {

constexpr std::uint32_t BLACK = 0xFF000000;
constexpr std::uint32_t MAGENTA = 0xFFFF00FF;

struct FrameCase {
    const char* name;
    int width;
    int height;
    DWORD tick1;
    DWORD tick2;
    std::int32_t phase;  // linePhase before the frame
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
    return out << c.name;
}

const FrameCase FRAME_CASES[] = {
    {"usual", 248, 272, 1000, 1000, 0},
    {"large", 400, 300, 123456, 123456, 1000},
    {"small", 120, 90, 5000, 5000, 0},
    {"narrow", 30, 272, 777, 777, 0},
    {"later_second_reading", 248, 272, 1000, 1017, -100},
    {"clock_and_phase_wrap", 248, 272, 0xFFFFFFF0u, 5, 0x7FFFFFF0},
};

class RenderFrameCase : public FrameTest, public ::testing::WithParamInterface<FrameCase> {
  protected:
    // Renders one frame of the case on a fresh window and checks what every frame must leave
    // behind, whatever it drew.
    std::vector<std::uint32_t> RenderOne(platform::headless::Window& window) {
        const FrameCase& c = GetParam();
        platform::headless::ScriptTickCount({c.tick1, c.tick2});
        linePhase = c.phase;
        RECT client{0, 0, c.width, c.height};
        InvalidateRect(window.handle(), &client, FALSE);
        RenderFrame(window.handle());
        EXPECT_EQ(linePhase, static_cast<std::int32_t>(static_cast<std::uint32_t>(c.phase) + 50));
        EXPECT_EQ(platform::headless::TickCountReadCount(), 2);
        EXPECT_EQ(window.getDcCount(), 1);
        EXPECT_EQ(window.outstandingDcs(), 0);
        EXPECT_FALSE(window.repaintPending());
        if (const auto live = LiveGdiplusObjects()) {
            EXPECT_EQ(*live, 0u);
        }
        return window.readPixels();
    }

    std::int32_t DrawnPhase() const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParam().phase) + 50);
    }
};

// Without an image the bitmap stays transparent except for the lines and the title: on a black
// window, the title is the only ink with red or blue, the lines are pure green and lie where
// their segments put them, and everything else is untouched.
TEST_P(RenderFrameCase, LinesAndTitleWithoutImage) {
    const FrameCase& c = GetParam();
    EnterWorkingFolder(std::string("no-image-") + c.name, false);
    platform::headless::Window window(c.width, c.height, BLACK);
    const std::vector<std::uint32_t> pixels = RenderOne(window);

    const PixelBox fan = FanBox(DrawnPhase(), c.width, c.height);
    const PixelBox title = InkBox(window, pixels, IsTitleInkOverBlack);
    std::cout << c.name << ": title ink " << title.left << "," << title.top << " - " << title.right
              << "," << title.bottom << "\n";
    if (c.width > 40 && c.height > 100) {
        ASSERT_FALSE(title.Empty());
        // Bold italic Arial of 35 px laid out at (5, 55): GDI+ leaves a small margin before the
        // first glyph and the cap height below the line's top.
        EXPECT_GE(title.left, 5);
        EXPECT_LE(title.left, 16);
        EXPECT_GE(title.top, 55);
        EXPECT_LE(title.top, 70);
        // Two lines of about 40 px each, "Quorvantide" the wider.
        EXPECT_GE(title.bottom, 55 + 70);
        EXPECT_LE(title.bottom, 55 + 90);
    }
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = PixelAt(window, pixels, x, y);
            if (IsTitleInkOverBlack(p)) {
                continue;
            }
            if (!fan.Contains(x, y)) {
                ASSERT_EQ(p, BLACK) << "at " << x << "," << y;
            }
        }
    }
    // Opacity rises along the fan: each line shows at least its own alpha in green at its middle,
    // where the title, drawn later, does not cover it (other lines only add green).
    for (int i : {8, 16, 24, 31}) {
        const LineSegment s = ComputeLineSegment(i, DrawnPhase());
        const int mx = (s.x1 + s.x2) / 2;
        const int my = (s.y1 + s.y2) / 2;
        if (mx >= c.width || my >= c.height || title.Contains(mx, my)) {
            continue;
        }
        const int alpha = static_cast<int>(s.color >> 24);
        EXPECT_GE(Green(PixelAt(window, pixels, mx, my)), alpha * 3 / 4)
            << "line " << i << " at " << mx << "," << my;
    }
}

// An opaque image covers every pixel of the bitmap: nothing of the window's old content shows,
// and away from the lines and the title the image's colour is all there is.
TEST_P(RenderFrameCase, OpaqueImageCoversTheClientArea) {
    const FrameCase& c = GetParam();
    // A folder of its own: ctest runs each case as a process of its own, in parallel, and a
    // folder shared with LinesAndTitleWithoutImage could be removed under the other's feet.
    EnterWorkingFolder(std::string("title-probe-") + c.name, false);
    platform::headless::Window probe(c.width, c.height, BLACK);
    const std::vector<std::uint32_t> probePixels = RenderOne(probe);
    PixelBox title = InkBox(probe, probePixels, IsTitleInkOverBlack);

    EnterWorkingFolder(std::string("image-") + c.name, true);
    platform::headless::Window window(c.width, c.height, MAGENTA);
    const std::vector<std::uint32_t> pixels = RenderOne(window);
    const PixelBox fan = FanBox(DrawnPhase(), c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = PixelAt(window, pixels, x, y);
            ASSERT_GT(ChannelDistance(p, MAGENTA), 40)
                << "window shows through at " << x << "," << y;
            if (!fan.Contains(x, y) && !title.Contains(x, y)) {
                ASSERT_LE(ChannelDistance(p, FIXTURE_IMAGE_COLOR), 3) << "at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RenderFrameCase, ::testing::ValuesIn(FRAME_CASES),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A client area smaller than the picture cuts it off at its edges; nothing moves. The ink of a
// small window is the top-left corner of a large one's (the gradient's colours differ with the
// client size, its coverage does not).
TEST_F(FrameTest, SmallClientCutsThePictureOff) {
    EnterWorkingFolder("cut-off", false);
    auto inkMask = [](int width, int height) {
        platform::headless::Window window(width, height, BLACK);
        platform::headless::ScriptTickCount({4321, 4321});
        linePhase = 0;
        RenderFrame(window.handle());
        std::vector<bool> ink;
        for (const std::uint32_t p : window.readPixels()) {
            ink.push_back(p != BLACK);
        }
        return ink;
    };
    const std::vector<bool> large = inkMask(300, 300);
    constexpr int W = 150;
    constexpr int H = 150;
    const std::vector<bool> small = inkMask(W, H);
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const bool inSmall = small[static_cast<std::size_t>(y * W + x)];
            inked += inSmall ? 1 : 0;
            differing += inSmall != large[static_cast<std::size_t>(y * 300 + x)] ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 500);
    EXPECT_LE(differing, inked / 50);
}

// Without an image nothing clears the bitmap's transparent parts, and nothing erases the window:
// each frame's lines and title are laid over the frames before.
TEST_F(FrameTest, MissingImageLetsEarlierFramesShow) {
    EnterWorkingFolder("pile-up", false);
    platform::headless::Window window(248, 272, BLACK);
    platform::headless::ScriptTickCount({1000, 1000}, 20);
    std::vector<std::uint32_t> before = window.readPixels();
    std::size_t inkBefore = 0;
    for (int frame = 0; frame < 4; ++frame) {
        RenderFrame(window.handle());
        const std::vector<std::uint32_t> after = window.readPixels();
        std::size_t ink = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_FALSE(before[i] != BLACK && after[i] == BLACK)
                << "frame " << frame << " erased pixel " << i;
            ink += after[i] != BLACK ? 1u : 0u;
        }
        EXPECT_GT(ink, inkBefore) << "frame " << frame;
        inkBefore = ink;
        before = after;
    }
    EXPECT_EQ(linePhase, 200);
    EXPECT_EQ(window.outstandingDcs(), 0);
}

// Frames on several windows alive at once, whose client sizes change from one frame to the next
// (as a resized window's do), with and without a picture: each equals the frame drawn in a fresh
// GDI+ session, with nothing kept from the frames before it, over the same window content.
TEST_F(FrameTest, FramesAreFreshWhateverTheFramesBeforeThemDrew) {
    const std::pair<int, int> sizes[] = {{248, 272}, {120, 90}, {248, 272}, {300, 40}};
    const int order[] = {0, 0, 1, 0, 2, 2, 1, 3, 0, 2, 3, 1};
    for (const bool withImage : {false, true}) {
        EnterWorkingFolder(withImage ? "fresh-image" : "fresh-no-image", withImage);
        std::vector<std::unique_ptr<platform::headless::Window>> windows;
        std::vector<std::unique_ptr<platform::headless::Window>> references;
        for (const auto& [width, height] : sizes) {
            windows.push_back(std::make_unique<platform::headless::Window>(width, height, BLACK));
            references.push_back(
                std::make_unique<platform::headless::Window>(width, height, BLACK));
        }
        for (std::size_t frame = 0; frame < std::size(order); ++frame) {
            SCOPED_TRACE((withImage ? "with the picture, frame " : "no picture, frame ") +
                         std::to_string(frame));
            const auto tick = static_cast<DWORD>(7000 + 20 * frame);
            const auto phase = static_cast<std::int32_t>(1000 + 50 * frame);
            const auto window = static_cast<std::size_t>(order[frame]);
            platform::headless::ScriptTickCount({tick, tick});
            linePhase = phase;
            RenderFrame(windows[window]->handle());
            RestartGdiplus();
            platform::headless::ScriptTickCount({tick, tick});
            linePhase = phase;
            RenderFrame(references[window]->handle());
            ASSERT_EQ(windows[window]->readPixels(), references[window]->readPixels());
        }
    }
}

// A client area of zero width or height gets no bitmap and nothing is drawn; the frame still
// advances linePhase, validates and gives everything back.
TEST_F(FrameTest, ZeroSizedClientDrawsNothing) {
    EnterWorkingFolder("zero-size", true);
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 50}, {50, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        platform::headless::Window window(width, height, MAGENTA);
        const std::int32_t phase = linePhase;
        RenderFrame(window.handle());
        EXPECT_EQ(linePhase, phase + 50);
        EXPECT_EQ(window.outstandingDcs(), 0);
        EXPECT_FALSE(window.repaintPending());
        EXPECT_TRUE(window.readPixels().empty());
        if (const auto live = LiveGdiplusObjects()) {
            EXPECT_EQ(*live, 0u);
        }
    }
}

// Without GDI+ every GDI+ call is refused; the frame still runs to its end.
TEST(RenderFrameWithoutGdiplus, StillAdvancesAndValidates) {
    platform::headless::Window window(64, 64, MAGENTA);
    InvalidateRect(window.handle(), nullptr, FALSE);
    linePhase = 0;
    RenderFrame(window.handle());
    EXPECT_EQ(linePhase, 50);
    EXPECT_FALSE(window.repaintPending());
    EXPECT_EQ(window.outstandingDcs(), 0);
}

}  // namespace
