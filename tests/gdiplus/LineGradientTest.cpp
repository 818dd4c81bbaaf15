// Linear gradients on a rectangle at an angle: where the boundaries lie, how colours blend, how
// the gradient repeats, and the statuses.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gdiplus/engine/LineGradient.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

using gdiplus_engine::AngleGradientAxis;
using gdiplus_engine::BlendCoveredGradient;
using gdiplus_engine::CoverageKernel;
using gdiplus_engine::CoverageMask;
using gdiplus_engine::GradientParameter;
using gdiplus_engine::GradientWalk;
using gdiplus_engine::HasCoverageKernel;
using gdiplus_engine::InterpolateGradientColor;

constexpr ARGB TITLE_START = 0x80FFFF00;
constexpr ARGB TITLE_END = 0xFF0000FF;

struct CornerCase {
    float angle;
    bool scalable;
    double topLeft, topRight, bottomLeft, bottomRight;  // gradient parameter at each corner
};

// A 300 x 200 rectangle. The values were read off Wine's GDI+ (its corner colours, e.g. at -10
// degrees top left 0x92BDBD41, bottom right 0xEB1515E9) and agree with the boundary rule: start
// and end boundaries through the rearmost and foremost corners. 33.69 degrees scales to 45, the
// diagonal of the rectangle's square image.
const CornerCase CORNER_CASES[] = {
    {0.0f, true, 0.0, 1.0, 0.0, 1.0},   {45.0f, true, 0.0, 0.5, 0.5, 1.0},
    {90.0f, true, 0.0, 0.0, 1.0, 1.0},  {-10.0f, true, 0.1499, 1.0, 0.0, 0.8501},
    {180.0f, true, 1.0, 0.0, 1.0, 0.0}, {33.69f, true, 0.0, 0.6, 0.4, 1.0},
    {45.0f, false, 0.0, 0.6, 0.4, 1.0}, {135.0f, true, 0.5, 0.0, 1.0, 0.5},
    {270.0f, true, 1.0, 1.0, 0.0, 0.0}, {-350.0f, true, 0.0, 0.8501, 0.1499, 1.0},
};

TEST(LineGradientGeometry, BoundariesPassThroughTheCorners) {
    const GpRectF rect{0.0f, 0.0f, 300.0f, 200.0f};
    for (const CornerCase& c : CORNER_CASES) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " scalable " << c.scalable);
        const auto axis = AngleGradientAxis(rect, c.angle, c.scalable);
        EXPECT_NEAR(GradientParameter(axis, 0, 0), c.topLeft, 1e-3);
        EXPECT_NEAR(GradientParameter(axis, 300, 0), c.topRight, 1e-3);
        EXPECT_NEAR(GradientParameter(axis, 0, 200), c.bottomLeft, 1e-3);
        EXPECT_NEAR(GradientParameter(axis, 300, 200), c.bottomRight, 1e-3);
    }
}

TEST(LineGradientGeometry, OffsetRectangleShiftsTheAxis) {
    const auto axis = AngleGradientAxis(GpRectF{50.0f, 20.0f, 300.0f, 200.0f}, 45.0f, true);
    EXPECT_NEAR(GradientParameter(axis, 50, 20), 0.0, 1e-9);
    EXPECT_NEAR(GradientParameter(axis, 350, 220), 1.0, 1e-9);
}

// Wine's GDI+ blends premultiplied: half-way between the title's colours it shows 0xBF5555A9,
// where a blend of the unpremultiplied channels would give about 0xBF7F7F7F.
TEST(LineGradientGeometry, ColoursBlendPremultiplied) {
    EXPECT_EQ(InterpolateGradientColor(TITLE_START, TITLE_END, 0.0), TITLE_START);
    EXPECT_EQ(InterpolateGradientColor(TITLE_START, TITLE_END, 1.0), TITLE_END);
    const ARGB middle = InterpolateGradientColor(TITLE_START, TITLE_END, 0.5);
    const ARGB wine = 0xBF5555A9;
    for (int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>((middle >> shift) & 0xFF),
                    static_cast<int>((wine >> shift) & 0xFF), 1)
            << "channel at bit " << shift;
    }
    EXPECT_EQ(InterpolateGradientColor(0x00FFFFFF, 0x00000000, 0.5), 0u);
}

class LineGradient : public EngineTest {
  protected:
    static constexpr int W = 300;
    static constexpr int H = 200;

    void TearDown() override {
        Release();
        EngineTest::TearDown();
    }

    void Release() {
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(bitmap_);
        graphics_ = nullptr;
        bitmap_ = nullptr;
    }

    // Fills a new bitmap, three rectangles wide and high so that the gradient's repetitions show
    // around it, with the title's gradient on the middle rectangle.
    void Fill(float angle) {
        Release();
        bitmap_ = NewBitmap(3 * W, 3 * H);
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap_, &graphics_), Ok);
        const GpRect rect{W, H, W, H};
        GpLineGradient* brush = nullptr;
        ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&rect, TITLE_START, TITLE_END, angle, TRUE,
                                                        WrapModeTile, &brush),
                  Ok);
        ASSERT_EQ(GdipFillRectangleI(graphics_, brush, 0, 0, 3 * W, 3 * H), Ok);
        EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    }

    // Unpremultiplied colour at a point of the middle rectangle.
    ARGB ColorAt(int x, int y) {
        const std::uint32_t p = PixelAt(bitmap_, W + x, H + y);
        const std::uint32_t a = p >> 24;
        if (a == 0) {
            return 0;
        }
        auto channel = [&](int shift) {
            return static_cast<std::uint32_t>(
                std::lround(((p >> shift) & 0xFF) * 255.0 / static_cast<double>(a)));
        };
        return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
    }

    GpBitmap* bitmap_ = nullptr;
    GpGraphics* graphics_ = nullptr;
};

void ExpectColorNear(ARGB actual, ARGB expected, int tolerance) {
    for (int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF),
                    static_cast<int>((expected >> shift) & 0xFF), tolerance)
            << std::hex << "actual 0x" << actual << " expected 0x" << expected;
    }
}

// The pixels one in from each corner carry the colour of their own centre's parameter.
TEST_F(LineGradient, CornerColoursFollowTheAngle) {
    const GpRectF rect{0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
    for (const CornerCase& c : CORNER_CASES) {
        if (!c.scalable) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        Fill(c.angle);
        const auto axis = AngleGradientAxis(rect, c.angle, true);
        for (const auto& [x, y] : {std::pair{1, 1}, {W - 2, 1}, {1, H - 2}, {W - 2, H - 2}}) {
            const double t = GradientParameter(axis, x, y);
            ExpectColorNear(ColorAt(x, y), InterpolateGradientColor(TITLE_START, TITLE_END, t), 2);
        }
    }
}

TEST_F(LineGradient, RepeatsBeyondTheRectangle) {
    Fill(0.0f);
    ExpectColorNear(ColorAt(1, 1), TITLE_START, 2);
    ExpectColorNear(ColorAt(W - 2, 1), TITLE_END, 2);
    EXPECT_EQ(ColorAt(W + 1, 1), ColorAt(1, 1)) << "the next period starts again";
    EXPECT_EQ(ColorAt(-W + 150, 150), ColorAt(150, 150));
    Fill(90.0f);
    EXPECT_EQ(ColorAt(150, H + 40), ColorAt(150, 40));
    EXPECT_EQ(ColorAt(-W + 7, 40), ColorAt(7, 40)) << "constant along the boundaries";
}

TEST_F(LineGradient, Statuses) {
    GpLineGradient* brush = reinterpret_cast<GpLineGradient*>(1);
    for (const GpRect& flat : {GpRect{0, 0, 0, 100}, GpRect{0, 0, 100, 0}, GpRect{5, 5, 0, 0}}) {
        EXPECT_EQ(GdipCreateLineBrushFromRectWithAngleI(&flat, TITLE_START, TITLE_END, 30.0f, TRUE,
                                                        WrapModeTile, &brush),
                  OutOfMemory);
        EXPECT_EQ(brush, nullptr);
    }
    const GpRect rect{0, 0, 10, 10};
    EXPECT_EQ(GdipCreateLineBrushFromRectWithAngleI(nullptr, TITLE_START, TITLE_END, 0.0f, TRUE,
                                                    WrapModeTile, &brush),
              InvalidParameter);
    EXPECT_EQ(GdipCreateLineBrushFromRectWithAngleI(&rect, TITLE_START, TITLE_END, 0.0f, TRUE,
                                                    WrapModeTile, nullptr),
              InvalidParameter);
    EXPECT_EQ(GdipCreateLineBrushFromRectWithAngleI(&rect, TITLE_START, TITLE_END, 0.0f, TRUE,
                                                    WrapModeClamp, &brush),
              InvalidParameter);
    EXPECT_EQ(brush, nullptr);
    const GpRect mirrored{10, 10, -10, 10};  // GDI+ accepts a negative size
    ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&mirrored, TITLE_START, TITLE_END, 0.0f, TRUE,
                                                    WrapModeTile, &brush),
              Ok);
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeleteBrush(brush), InvalidParameter) << "a deleted brush is no longer live";
}

// Each wider kernel the processor runs (four pixels a step, sixteen) against the plain loop, which
// blends one pixel at a time: they must write the same bits whatever the angle, the wrap mode, the
// colours and the coverage. A small rectangle repeats the gradient several times across a row, so
// that periods wrap (and mirror) inside a group; the mask mixes long and short empty runs, full
// and partial coverage, and a width that leaves a remainder after the groups.
TEST(CoveredGradientKernels, DrawTheSameBits) {
    constexpr int TARGET_W = 83;
    constexpr int TARGET_H = 29;
    const int box[4] = {6, 2, 71, 26};
    std::mt19937 engine(20240611);
    auto random = [&engine](std::uint32_t bound) {
        return static_cast<std::uint32_t>(engine() % bound);
    };
    std::vector<unsigned char> coverage(static_cast<std::size_t>(box[2] * box[3]));
    for (std::size_t i = 0; i < coverage.size();) {
        const std::size_t run = std::min<std::size_t>(random(24) + 1, coverage.size() - i);
        const std::uint32_t kind = random(4);  // empty, full, partial, mixed
        for (std::size_t k = 0; k < run; ++k, ++i) {
            const std::uint32_t value = random(256);
            coverage[i] = static_cast<unsigned char>(kind == 0   ? 0
                                                     : kind == 1 ? 255
                                                     : kind == 2 ? value | 1
                                                                 : value % 3 * 127);
        }
    }
    const CoverageMask mask{coverage.data(), box[2], {box[0], box[1], box[2], box[3]}};
    std::vector<std::uint32_t> backdrop(TARGET_W * TARGET_H);
    for (std::uint32_t& pixel : backdrop) {
        const std::uint32_t alpha = random(256);
        pixel = alpha << 24 | random(alpha + 1) << 16 | random(alpha + 1) << 8 | random(alpha + 1);
    }
    const ARGB COLOURS[][2] = {
        {TITLE_START, TITLE_END}, {0x00000000, 0xFFFFFFFF}, {0xFF20E040, 0x10FF0080},
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x7F123456, 0x00ABCDEF},
    };
    const GpRectF RECTS[] = {
        {0.0f, 0.0f, 248.0f, 272.0f}, {3.0f, -5.0f, 13.0f, 7.0f}, {-400.0f, 900.0f, 31.0f, 300.0f}};
    int drawn = 0;
    for (const auto& colours : COLOURS) {
        for (const GpRectF& rect : RECTS) {
            for (double angle = -725.0; angle < 725.0; angle += 13.7) {
                for (const bool mirrored : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << std::hex << "colours 0x" << colours[0] << " 0x" << colours[1]
                                 << std::dec << " rect " << rect.Width << "x" << rect.Height
                                 << " angle " << angle << " mirrored " << mirrored);
                    const GradientWalk walk(AngleGradientAxis(rect, angle, true), colours[0],
                                            colours[1], mirrored);
                    std::vector<std::uint32_t> plain = backdrop;
                    BlendCoveredGradient(walk, mask, reinterpret_cast<unsigned char*>(plain.data()),
                                         TARGET_W * 4, CoverageKernel::Plain);
                    for (const CoverageKernel kernel :
                         {CoverageKernel::Sse2, CoverageKernel::Avx512}) {
                        if (!HasCoverageKernel(kernel)) {
                            continue;
                        }
                        std::vector<std::uint32_t> wide = backdrop;
                        BlendCoveredGradient(walk, mask,
                                             reinterpret_cast<unsigned char*>(wide.data()),
                                             TARGET_W * 4, kernel);
                        ASSERT_EQ(wide, plain)
                            << (kernel == CoverageKernel::Sse2 ? "SSE2" : "AVX-512");
                    }
                    drawn += plain != backdrop ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(drawn, 0) << "the gradient reaches the pixels";
}

}  // namespace
