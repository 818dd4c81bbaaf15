// A new bitmap's memory is the last one's when their sizes match, and drawing a bitmap over a
// surface blends only what was drawn on it: whatever was drawn on the last bitmap, and however,
// a new one reads as transparent black, and a drawn one blends as cairo blends the whole of it.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "tests/gdiplus/OpaquePictureTest.h"

namespace {

constexpr int W = 23;
constexpr int H = 17;

class BitmapMemory : public OpaquePictureTest {};

void Line(GpGraphics* graphics, ARGB color, INT x1, INT y1, INT x2, INT y2) {
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(color, 2.0f, UnitWorld, &pen), Ok);
    EXPECT_EQ(GdipDrawLineI(graphics, pen, x1, y1, x2, y2), Ok);
    GdipDeletePen(pen);
}

void Fill(GpGraphics* graphics, GpImage* picture, INT x, INT y, INT width, INT height) {
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTexture(picture, WrapModeTile, &texture), Ok);
    EXPECT_EQ(GdipFillRectangleI(graphics, texture, x, y, width, height), Ok);
    GdipDeleteBrush(texture);
}

// Through cairo: the gradient has no pixel path of its own for rectangles.
void GradientFill(GpGraphics* graphics, INT x, INT y, INT width, INT height) {
    const GpRect area{0, 0, W, H};
    GpLineGradient* gradient = nullptr;
    ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&area, 0x80FFFF00, 0xFF0000FF, 30.0f, TRUE,
                                                    WrapModeTile, &gradient),
              Ok);
    EXPECT_EQ(GdipFillRectangleI(graphics, gradient, x, y, width, height), Ok);
    GdipDeleteBrush(gradient);
}

// A small translucent bitmap drawn onto the target at (x, y), 1:1 or scaled.
void Stamp(GpGraphics* graphics, INT x, INT y, INT width, INT height) {
    GpBitmap* stamp = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat32bppARGB, nullptr, &stamp), Ok);
    for (int i = 0; i < 6; ++i) {
        SetPixel(stamp, i % 3, i / 3, 0x80402010u + static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(GdipDrawImageRectI(graphics, stamp, x, y, width, height), Ok);
    GdipDisposeImage(stamp);
}

struct Drawn {
    const char* name;
    void (*draw)(GpBitmap* bitmap, GpGraphics* graphics, GpImage* picture);
};

// Every way there is of putting pixels on a bitmap, each on its own and leaving most of the
// bitmap transparent, so that only the ink says where to look.
const Drawn WAYS[] = {
    {"lines, steep and flat, partly off the bitmap",
     [](GpBitmap*, GpGraphics* g, GpImage*) {
         Line(g, 0xFF00FF00, 2, -4, 6, 30);
         Line(g, 0x8000FF00, -5, 9, 40, 12);
     }},
    {"part of a texture fill",
     [](GpBitmap*, GpGraphics* g, GpImage* p) { Fill(g, p, 15, 3, 5, 4); }},
    {"a texture fill over the whole bitmap",
     [](GpBitmap*, GpGraphics* g, GpImage* p) { Fill(g, p, 0, 0, W, H); }},
    {"a gradient fill, through cairo",
     [](GpBitmap*, GpGraphics* g, GpImage*) { GradientFill(g, 18, 12, 4, 3); }},
    {"a pixel written directly",
     [](GpBitmap* b, GpGraphics*, GpImage*) {
         SetPixel(b, ImageWidth(b) - 1, ImageHeight(b) - 1, 0x40102030);
     }},
    {"a bitmap drawn 1:1", [](GpBitmap*, GpGraphics* g, GpImage*) { Stamp(g, 19, 1, 3, 2); }},
    {"a bitmap drawn scaled, through cairo",
     [](GpBitmap*, GpGraphics* g, GpImage*) { Stamp(g, 1, 11, 6, 4); }},
};

// Drawn on, given up, and made again at the same size, or at another size first and then at the
// first one again: the new bitmap is transparent black, as it reads and as it is drawn.
TEST_F(BitmapMemory, NewBitmapsAreClearWhateverTheLastOneHeld) {
    const std::vector<std::vector<std::pair<int, int>>> sizeSequences = {
        {{W, H}, {W, H}}, {{W, H}, {W + 1, H}, {W, H}}, {{W, H}, {W, H - 3}, {W, H}}};
    for (const Drawn& way : WAYS) {
        for (const auto& sizes : sizeSequences) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(sizes.size()) + " sizes");
            for (const auto& [width, height] : sizes) {
                GpBitmap* bitmap = NewBitmap(width, height);
                std::vector<std::uint32_t> window(static_cast<std::size_t>(width * height),
                                                  0xFF336699u);
                HDC__ dc{window.data(), width, height, width * 4};
                GpGraphics* onWindow = nullptr;
                ASSERT_EQ(GdipCreateFromHDC(&dc, &onWindow), Ok);
                ASSERT_EQ(GdipDrawImageRectI(onWindow, bitmap, 0, 0, width, height), Ok);
                GdipDeleteGraphics(onWindow);
                EXPECT_EQ(window, std::vector<std::uint32_t>(window.size(), 0xFF336699u));
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(PixelAt(bitmap, x, y), 0u) << x << ", " << y;
                    }
                }
                GpGraphics* graphics = nullptr;
                ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
                way.draw(bitmap, graphics, picture_);
                GdipDeleteGraphics(graphics);
                GdipDisposeImage(bitmap);
            }
        }
    }
}

// cairo's SourceOver of the whole of `bitmap`'s pixels at (x, y) over `window`.
std::vector<std::uint32_t> CairoOver(GpBitmap* bitmap, std::vector<std::uint32_t> window, int x,
                                     int y) {
    std::vector<std::uint32_t> source(W * H);
    for (int v = 0; v < H; ++v) {
        for (int u = 0; u < W; ++u) {
            source[static_cast<std::size_t>(v * W + u)] = PixelAt(bitmap, u, v);
        }
    }
    cairo_surface_t* const from = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(source.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_surface_t* const to = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(window.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_t* const context = cairo_create(to);
    cairo_set_source_surface(context, from, x, y);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_destroy(to);
    cairo_surface_destroy(from);
    return window;
}

// The same bitmaps, drawn over a window of many colours at offsets that cut them off on every
// side: the window gets what cairo would draw of the whole bitmap.
TEST_F(BitmapMemory, DrawnBitmapsBlendAsCairoBlendsThem) {
    std::vector<std::uint32_t> colours(W * H);
    std::uint32_t seed = 0x2545F491u;
    for (std::uint32_t& colour : colours) {
        seed = seed * 1664525u + 1013904223u;
        colour = 0xFF000000u | seed >> 8;
    }
    for (const Drawn& way : WAYS) {
        SCOPED_TRACE(way.name);
        GpBitmap* bitmap = NewBitmap(W, H);
        GpGraphics* graphics = nullptr;
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
        way.draw(bitmap, graphics, picture_);
        Line(graphics, 0xC0FF0000, 0, H - 2, W, 1);  // translucent ink over whatever is there
        for (const auto& [x, y] : {std::pair{0, 0}, {-4, 3}, {5, -2}, {-W + 2, -H + 1}}) {
            std::vector<std::uint32_t> window = colours;
            HDC__ dc{window.data(), W, H, W * 4};
            GpGraphics* onWindow = nullptr;
            ASSERT_EQ(GdipCreateFromHDC(&dc, &onWindow), Ok);
            ASSERT_EQ(GdipDrawImageRectI(onWindow, bitmap, x, y, W, H), Ok);
            GdipDeleteGraphics(onWindow);
            EXPECT_EQ(window, CairoOver(bitmap, colours, x, y)) << "at " << x << ", " << y;
        }
        GdipDeleteGraphics(graphics);
        GdipDisposeImage(bitmap);
    }
}

// The next bitmap may be drawn on while the last one's pixels live on in a texture made of
// them: the two never share memory.
TEST_F(BitmapMemory, PixelsStillInUseAreNotHandedOn) {
    GpBitmap* first = NewBitmap(W, H);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(first, &graphics), Ok);
    Line(graphics, 0xFF00FF00, 0, 0, W, H);
    GdipDeleteGraphics(graphics);
    std::vector<std::uint32_t> drawn(W * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            drawn[static_cast<std::size_t>(y * W + x)] = PixelAt(first, x, y);
        }
    }
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTexture(first, WrapModeTile, &texture), Ok);
    GdipDisposeImage(first);

    GpBitmap* second = NewBitmap(W, H);
    ASSERT_EQ(GdipGetImageGraphicsContext(second, &graphics), Ok);
    Fill(graphics, picture_, 0, 0, W, H);
    GdipDeleteGraphics(graphics);
    GpBitmap* copy = NewBitmap(W, H);
    ASSERT_EQ(GdipGetImageGraphicsContext(copy, &graphics), Ok);
    EXPECT_EQ(GdipFillRectangleI(graphics, texture, 0, 0, W, H), Ok);
    GdipDeleteGraphics(graphics);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(PixelAt(copy, x, y), drawn[static_cast<std::size_t>(y * W + x)])
                << x << ", " << y;
        }
    }
    GdipDisposeImage(copy);
    GdipDisposeImage(second);
    GdipDeleteBrush(texture);
}

}  // namespace
