// A frame's bitmap made in memory its window can show is shown in the window's place when it is
// drawn over the whole window 1:1 and opaque, and copied wherever anything could tell the two
// apart. Either way, frame after frame, the window's pixels are what the copy leaves in a window
// that offers no memory.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "tests/gdiplus/OpaquePictureTest.h"

namespace {

constexpr int W = 23;
constexpr int H = 17;
constexpr std::uint32_t WINDOW_FACE = 0xFF808080;
// What new memory holds: never a frame's pixel, so a clear that misses one shows.
constexpr std::uint32_t GARBAGE = 0x5A3C1E0F;

struct Block final : PresentableMemory {
    explicit Block(std::uint32_t fill) : memory(static_cast<std::size_t>(W * H), fill) {}
    std::uint32_t* pixels() const override { return const_cast<std::uint32_t*>(memory.data()); }
    std::vector<std::uint32_t> memory;
};

// A window's pixels, which `offers` up to `maxSpares` blocks of memory to show in their place;
// one that does not offer is as the headless window is.
class Window final : public PresentableWindow {
  public:
    Window(bool offers, std::size_t maxSpares)
        : offers_(offers), maxSpares_(maxSpares), shown_(std::make_shared<Block>(WINDOW_FACE)) {
        dc = HDC__{shown_->pixels(), W, H, W * 4, {}};
    }

    // A device context handed out, naming the offer; given back, it names it no more.
    void Hand() { dc.presentable = offers_ ? this : nullptr; }
    void TakeBack() { dc.presentable = nullptr; }

    std::shared_ptr<PresentableMemory> makeSpare() override {
        for (const auto& spare : spares_) {
            if (spare.use_count() == 1) {
                return spare;
            }
        }
        if (spares_.size() >= maxSpares_) {
            return nullptr;
        }
        spares_.push_back(std::make_shared<Block>(GARBAGE));
        return spares_.back();
    }
    bool canShow(const PresentableMemory& memory) const override {
        for (const auto& spare : spares_) {
            if (spare.get() == &memory) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override {
        for (auto& spare : spares_) {
            if (spare == memory) {
                std::swap(spare, shown_);
                dc.pixels = shown_->pixels();
                ++swaps;
                return spare;
            }
        }
        return nullptr;
    }

    std::vector<std::uint32_t> Pixels() const { return shown_->memory; }

    HDC__ dc{};
    int swaps = 0;

  private:
    bool offers_;
    std::size_t maxSpares_;
    std::shared_ptr<Block> shown_;
    std::vector<std::shared_ptr<Block>> spares_;
};

void Line(GpGraphics* graphics, ARGB color, INT x1, INT y1, INT x2, INT y2) {
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(color, 2.0f, UnitWorld, &pen), Ok);
    EXPECT_EQ(GdipDrawLineI(graphics, pen, x1, y1, x2, y2), Ok);
    GdipDeletePen(pen);
}

// What a frame does besides the program's steps, and where it draws its bitmap.
struct Variant {
    const char* name;
    bool picture = true;
    GpRect destination{0, 0, W, H};
    int draws = 1;
    // After the bitmap is drawn into the window: a line on the window, a line on the bitmap.
    bool lineOnWindowAfter = false;
    bool lineOnBitmapAfter = false;
    // A texture of the bitmap, made after it is drawn, held until the frame's end.
    bool textureOfBitmapHeld = false;
    // The bitmap disposed after the window's surface, instead of before.
    bool bitmapOutlivesWindowSurface = false;
    // The device context given back while its surface still draws.
    bool givenBackEarly = false;
    // Frames alternate with frames without a picture.
    bool alternate = false;
    std::size_t spares = 1;
    bool swaps = true;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

class PresentSwap : public OpaquePictureTest, public ::testing::WithParamInterface<Variant> {
  protected:
    // One frame in the order the program makes it, with the variant's changes.
    void DrawFrame(Window& window, const Variant& variant, int frame) {
        window.Hand();
        GpGraphics* windowSurface = nullptr;
        ASSERT_EQ(GdipCreateFromHDC(&window.dc, &windowSurface), Ok);
        GpBitmap* bitmap = NewBitmap(W, H);
        GpGraphics* bitmapSurface = nullptr;
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &bitmapSurface), Ok);
        if (variant.picture && !(variant.alternate && frame % 2 == 1)) {
            GpTexture* texture = nullptr;
            ASSERT_EQ(GdipCreateTexture(picture_, WrapModeTile, &texture), Ok);
            GdipTranslateTextureTransform(texture, static_cast<REAL>(frame), 0, MatrixOrderPrepend);
            EXPECT_EQ(GdipFillRectangleI(bitmapSurface, texture, 0, 0, W, H), Ok);
            GdipDeleteBrush(texture);
        }
        Line(bitmapSurface, 0xC000FF00, 2 + frame, 1, 15, 12 + frame);
        const GpRect& to = variant.destination;
        for (int draw = 0; draw < variant.draws; ++draw) {
            EXPECT_EQ(GdipDrawImageRectI(windowSurface, bitmap, to.X, to.Y, to.Width, to.Height),
                      Ok);
        }
        if (variant.lineOnWindowAfter) {
            Line(windowSurface, 0xFFFF0000, 0, 3, 20, 3);
        }
        if (variant.lineOnBitmapAfter) {
            Line(bitmapSurface, 0xFF0000FF, 0, 5, 20, 5);
        }
        GpTexture* heldTexture = nullptr;
        if (variant.textureOfBitmapHeld) {
            ASSERT_EQ(GdipCreateTexture(bitmap, WrapModeTile, &heldTexture), Ok);
        }
        GdipDeleteGraphics(bitmapSurface);
        if (!variant.bitmapOutlivesWindowSurface) {
            GdipDisposeImage(bitmap);
        }
        if (variant.givenBackEarly) {
            window.TakeBack();
        }
        GdipDeleteGraphics(windowSurface);
        if (variant.bitmapOutlivesWindowSurface) {
            GdipDisposeImage(bitmap);
        }
        if (heldTexture != nullptr) {
            GdipDeleteBrush(heldTexture);
        }
        window.TakeBack();
    }
};

TEST_P(PresentSwap, LeavesTheWindowAsTheCopyDoes) {
    const Variant& variant = GetParam();
    constexpr int FRAMES = 4;
    Window swapping(true, variant.spares);
    Window copying(false, 0);
    for (int frame = 0; frame < FRAMES; ++frame) {
        DrawFrame(swapping, variant, frame);
        DrawFrame(copying, variant, frame);
        ASSERT_EQ(swapping.Pixels(), copying.Pixels()) << "frame " << frame;
    }
    const int expected = !variant.swaps ? 0 : variant.alternate ? FRAMES / 2 : FRAMES;
    EXPECT_EQ(swapping.swaps, expected);
    EXPECT_EQ(copying.swaps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PresentSwap,
    ::testing::Values(
        Variant{.name = "OpaqueOverTheWholeClient"}, Variant{.name = "DrawnTwice", .draws = 2},
        Variant{.name = "WithoutPicture", .picture = false, .swaps = false},
        Variant{.name = "PictureEveryOtherFrame", .alternate = true},
        Variant{.name = "NotOneToOne", .destination = {0, 0, W - 3, H}, .swaps = false},
        Variant{.name = "NotTheWholeClient", .destination = {2, 1, W, H}, .swaps = false},
        Variant{.name = "WindowDrawnOnAfter", .lineOnWindowAfter = true, .swaps = false},
        Variant{.name = "BitmapDrawnOnAfter", .lineOnBitmapAfter = true, .swaps = false},
        Variant{.name = "TextureOfTheBitmapHeld", .textureOfBitmapHeld = true, .swaps = false},
        Variant{.name = "BitmapOutlivesTheWindowSurface",
                .bitmapOutlivesWindowSurface = true,
                .swaps = false},
        Variant{.name = "DeviceContextGivenBackEarly", .givenBackEarly = true, .swaps = false},
        Variant{.name = "NoMemoryToSpare", .spares = 0, .swaps = false}),
    [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

}  // namespace
