// A frame's bitmap made in memory its window can show is shown in the window's place when it is
// drawn over the whole window 1:1 and opaque, and copied wherever anything could tell the two
// apart. Either way, frame after frame, the window's pixels are what the copy leaves in a window
// that offers no memory.
#include <cairo.h>

#include <algorithm>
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
// one that does not offer is as the headless window is. Where `holdFrames` is not 0, the window is
// as a Wayland compositor has it: memory shown at the end of a frame is read until `holdFrames`
// more frames have been shown, and must not be written meanwhile; the window's pixels move to
// memory it may write, a spare or a block of its own, before anything draws on them.
class Window final : public PresentableWindow {
  public:
    Window(bool offers, std::size_t maxSpares, int holdFrames = 0)
        : offers_(offers),
          maxSpares_(maxSpares),
          holdFrames_(holdFrames),
          shown_(std::make_shared<Block>(WINDOW_FACE)) {
        dc = HDC__{shown_->pixels(), W, H, W * 4, {}};
    }

    // A device context handed out, naming the offer; given back, it names it no more, and its
    // pixels are shown.
    void Hand() { dc.presentable = offers_ ? this : nullptr; }
    void TakeBack() {
        dc.presentable = nullptr;
        if (holdFrames_ > 0) {
            Show();
        }
    }

    std::shared_ptr<PresentableMemory> makeSpare() override {
        for (const auto& spare : spares_) {
            if (spare.use_count() == 1 && !IsHeld(spare.get())) {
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
                return !IsHeld(spare.get());
            }
        }
        return false;
    }
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override {
        for (auto& spare : spares_) {
            if (spare == memory && !IsHeld(spare.get())) {
                std::swap(spare, shown_);
                dc.pixels = shown_->pixels();
                ++swaps;
                return spare;
            }
        }
        return nullptr;
    }
    void beforeDrawing(const DrawnPixels& drawn) override {
        (void)drawn;
        if (!IsHeld(shown_.get())) {
            return;
        }
        auto free = std::find_if(spares_.begin(), spares_.end(), [this](const auto& spare) {
            return spare.use_count() == 1 && !IsHeld(spare.get());
        });
        if (free == spares_.end()) {
            free = spares_.insert(spares_.end(), std::make_shared<Block>(GARBAGE));
        }
        (*free)->memory = shown_->memory;
        std::swap(*free, shown_);
        dc.pixels = shown_->pixels();
        ++moves;
    }

    std::vector<std::uint32_t> Pixels() const { return shown_->memory; }
    // How many times memory was found changed when the compositor let go of it.
    int writtenWhileHeld = 0;

    HDC__ dc{};
    int swaps = 0;
    int moves = 0;

  private:
    struct Held {
        std::shared_ptr<Block> block;
        std::vector<std::uint32_t> shownContent;
        int framesLeft;
    };

    bool IsHeld(const Block* block) const {
        return std::any_of(held_.begin(), held_.end(),
                           [block](const Held& held) { return held.block.get() == block; });
    }
    // The frame's pixels are read from now on; the memory shown before is let go of once it has
    // been held long enough, and must be as it was shown.
    void Show() {
        for (Held& held : held_) {
            --held.framesLeft;
        }
        std::erase_if(held_, [this](const Held& held) {
            if (held.framesLeft > 0) {
                return false;
            }
            writtenWhileHeld += held.block->memory != held.shownContent ? 1 : 0;
            return true;
        });
        if (!IsHeld(shown_.get())) {
            held_.push_back(Held{shown_, shown_->memory, holdFrames_});
        }
    }

    bool offers_;
    std::size_t maxSpares_;
    int holdFrames_;
    std::shared_ptr<Block> shown_;
    std::vector<std::shared_ptr<Block>> spares_;
    std::vector<Held> held_;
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
    // The window as a compositor has it (Window above): the frames it holds what it shows for,
    // and the fewest swaps it must still make.
    int holdFrames = 0;
    int leastSwaps = 0;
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
    constexpr int FRAMES = 6;
    Window swapping(true, variant.spares, variant.holdFrames);
    Window copying(false, 0);
    for (int frame = 0; frame < FRAMES; ++frame) {
        DrawFrame(swapping, variant, frame);
        DrawFrame(copying, variant, frame);
        ASSERT_EQ(swapping.Pixels(), copying.Pixels()) << "frame " << frame;
    }
    if (variant.holdFrames > 0) {
        EXPECT_GE(swapping.swaps, variant.leastSwaps);
    } else {
        const int expected = !variant.swaps ? 0 : variant.alternate ? FRAMES / 2 : FRAMES;
        EXPECT_EQ(swapping.swaps, expected);
    }
    EXPECT_EQ(swapping.writtenWhileHeld, 0) << "memory written while the compositor read it";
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
        Variant{.name = "NoMemoryToSpare", .spares = 0, .swaps = false},
        // Memory shown is read by the compositor until the next frame is shown, or the one after.
        Variant{.name = "HeldOpaqueFrames", .spares = 2, .holdFrames = 1, .leastSwaps = 6},
        Variant{.name = "HeldLongerThanAFrame", .spares = 3, .holdFrames = 2, .leastSwaps = 6},
        Variant{.name = "HeldWithTooFewSpares", .spares = 1, .holdFrames = 1, .leastSwaps = 3},
        Variant{.name = "HeldWithoutPicture", .picture = false, .spares = 2, .holdFrames = 1},
        Variant{.name = "HeldPictureEveryOtherFrame",
                .alternate = true,
                .spares = 2,
                .holdFrames = 1,
                .leastSwaps = 2},
        Variant{.name = "HeldWindowDrawnOnAfter",
                .lineOnWindowAfter = true,
                .spares = 2,
                .holdFrames = 1},
        Variant{.name = "HeldAndNoMemoryToSpare", .spares = 0, .holdFrames = 1}),
    [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

}  // namespace
